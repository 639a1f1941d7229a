#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/syscalls.sh [BUILD_DIR]: the system calls of one run of each tool on a
# 1 MiB input with no terminal, as `strace -c` counts them, and every read and
# write by the size asked for and the size moved, so that two builds can be
# compared call for call. The inputs are the same pseudo-random bytes in every
# run.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
command -v strace > /dev/null || { echo "bench/syscalls.sh needs strace" >&2; exit 1; }
work=$(mktemp -d /tmp/syscalls-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

random_bytes() {  # random_bytes COUNT
  python3 -c "import random, sys; random.seed(1); sys.stdout.buffer.write(random.randbytes($1))"
}
random_bytes 1048576 > "$work/in.raw"
head -c 17 "$root/examples/speech.vup" > "$work/in.vup"
random_bytes $((1048576 - 17)) >> "$work/in.vup"

export TERM=dumb
for run in "normify $work/in.raw" "unvup $work/in.vup"; do
  set -- $run
  tool=$1
  echo "$tool, 1 MiB input: strace -c"
  strace -c -o "$work/count" "$build/programs/$tool/$tool" "$2" "$work/out" > /dev/null
  awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { print "  " $NF ": " $4 }' "$work/count" | sort
  echo "$tool: reads and writes (count  call  asked -> moved)"
  strace -qq -e trace=read,write -e signal=none -o "$work/trace" \
    "$build/programs/$tool/$tool" "$2" "$work/out" > /dev/null
  sed -n 's/^\(read\|write\)(\([0-9]*\), .*, \([0-9]*\)) *= \([0-9-]*\).*/\1(fd \2) \3 -> \4/p' \
    "$work/trace" | sort | uniq -c | sort -rn | sed 's/^/  /'
  echo
done
