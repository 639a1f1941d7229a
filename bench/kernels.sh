#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/kernels.sh BUILD: runs the kernel bench (the CMake target
# kernels_bench in BUILD, built here when missing or stale): the time per
# byte of every vector path this processor has, beside the plain paths, for
# NORMIFY's kernels, the packer's kernels and the VUP decoder.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target kernels_bench >/dev/null
echo "kernels and decoder paths, best of 5 in memory"
"$build/bench/kernels_bench"
echo
