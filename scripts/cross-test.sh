#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/cross-test.sh BUILD [JOBS]: runs the tests of a cross build under
# its emulator (CTest starts every test binary through
# CMAKE_CROSSCOMPILING_EMULATOR, and the tests start the tools through the
# scripts in BUILD/emulated). The tests labelled terminal are left out and
# counted here: they hold the tools on a pseudo-terminal read by libvterm,
# with job control and signals at given moments, which the emulator's own
# signal handling and speed make another test than the one they are (a
# binary of both kinds runs its other tests as one test of its own: see
# tests/normify_tests.cmake). Tests that look at the tool's own process or
# trace its system calls report themselves as skipped, with their reason.
set -eu
build=$1
jobs=${2:-2}
cd "$build"
terminal=$(ctest -N -L terminal | grep -c 'Test *#' || true)
echo "Not run under the emulator: $terminal tests labelled terminal (make test runs them natively)."
ctest --output-on-failure -j "$jobs" -LE terminal
