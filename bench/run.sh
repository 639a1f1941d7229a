#!/bin/sh
# Runs every benchmark against the tools built in $1 (default: build).
set -e
build=${1:-build}
for b in bench/normify.sh bench/unvup.sh bench/packer.sh bench/console_pty.sh; do
  if [ -x "$b" ]; then "$b" "$build"; fi
done
