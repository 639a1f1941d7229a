#!/bin/sh
# bench/kernels.sh: builds bench/kernels_bench.cc with the project's kernels
# and VUP decoder (-O2, as the tools are built, no -march) and runs it: the
# time per byte of every vector path this processor has, beside the plain
# loops.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/bench/out"
mkdir -p "$out"
c++ -std=c++20 -O2 -Wall -Wextra -I"$root" -o "$out/kernels_bench" "$root/bench/kernels_bench.cc" \
  "$root/programs/normify/kernels.cc" "$root/lib/vup/decoder.cc"
echo "kernels and decoder forms, best of 5 in memory"
"$out/kernels_bench"
echo
