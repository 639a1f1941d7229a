#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/table_sizes.sh BEFORE_VUP [BUILD_DIR]: the sizes of this build's vup
# against another build's (BEFORE_VUP, the same command line) on a broad
# table of inputs at N = 1, 2, 3, 4 and 8: uniform random levels 1..L for L
# = 13, 24, 36, 50, 64 at lengths 40 to 300,000, random walks, sines of
# periods 2.1 to 12 and the speech example. Prints every pair that differs
# and the counts of files smaller, equal and larger than the other build's.
set -e
before=${1:?usage: bench/table_sizes.sh BEFORE_VUP [BUILD_DIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
build=$(bench_build "${2:-build}")
vup="$build/programs/vup/vup"
normify="$build/programs/normify/normify"
gap="$build/bench/table_gap"
need_built bench/table_sizes.sh "$before" "$vup" "$normify" "$gap"
bench_workdir table-sizes
mkdir "$work/in"
"$gap" inputs "$work/in"
speech_levels "$work/in/speech.smp"
"$normify" -q "$root/examples/speech.raw" "$work/in/speech-unsigned.smp"
smaller=0 equal=0 larger=0
for input in "$work"/in/*.smp; do
  name=$(basename "$input" .smp)
  for n in 1 2 3 4 8; do
    "$before" -q -t "$n" "$input" "$work/a"
    "$vup" -q -t "$n" "$input" "$work/b"
    a=$(wc -c < "$work/a") b=$(wc -c < "$work/b")
    if [ "$b" -lt "$a" ]; then
      smaller=$((smaller + 1))
      echo "smaller $name N=$n: $a -> $b"
    elif [ "$b" -gt "$a" ]; then
      larger=$((larger + 1))
      echo "LARGER  $name N=$n: $a -> $b"
    else
      equal=$((equal + 1))
    fi
  done
done
echo "against $before: $smaller smaller, $equal equal, $larger larger"
