#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every benchmark against the tools built in $1 (default: build): the
# kernels and decoder paths in memory, the tools as whole processes, the
# system calls of a run of each, and the tools on real terminals (tmux).
set -e
build=${1:-build}
for b in bench/kernels.sh bench/normify.sh bench/batch.sh bench/normify_audio.sh bench/unvup.sh bench/packer.sh bench/tables.sh bench/syscalls.sh bench/console_pty.sh \
  bench/terminal.sh; do
  if [ -x "$b" ]; then "$b" "$build"; fi
done
