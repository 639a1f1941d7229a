#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/tables.sh [BUILD_DIR] [ITERATIONS]: VUP's table choice at a tolerance,
# its sizes and its times.
#
# 1. Sizes: bench/table_gap, VUP's file against the smallest an independent
#    annealing over tables finds (ITERATIONS trials a restart, default
#    20000), on sines of periods 2.1 to 12 at N = 1 and 2 (target: within
#    1 %) and on short random inputs (13 to 36 levels: the smallest in at
#    least 99.5 % of cases, never more than one byte over).
# 2. Times of a small file: 300 KB of speech levels at N = 4 and N = 1
#    against cp of the same file, side by side in one hyperfine run
#    (targets: at most 3 and 2 times cp).
# 3. Times of a large file: 64 MiB of speech levels and of random levels at
#    every N from 1 to 8 against the exact run, side by side; the median of
#    the eight ratios (target: at most 5 times the exact run).
# Ratios, not seconds, are the figures: other work on the machine slows
# both sides of a run alike. Files go to /dev/shm when it exists. Needs
# hyperfine and python3.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
build=$(bench_build "${1:-build}")
iterations=${2:-20000}
vup="$build/programs/vup/vup"
normify="$build/programs/normify/normify"
gap="$build/bench/table_gap"
need_built bench/tables.sh "$vup" "$normify" "$gap"
need_tools bench/tables.sh hyperfine python3

bench_workdir tables-bench
export TERM=dumb

"$gap" all "$iterations" > "$work/gap"

speech="$work/speech.smp"
speech_levels "$speech"
repeat_to "$speech" 300000 "$work/small.smp"
repeat_to "$speech" 67108864 "$work/speech64.smp"
random_levels 67108864 "$work/random64.smp"

hyperfine -N --warmup 3 --runs 30 --style none --export-json "$work/small.json" \
  --prepare "rm -f $work/o" \
  -n cp "cp $work/small.smp $work/o" \
  -n n4 "$vup -q -t 4 $work/small.smp $work/o" \
  -n n1 "$vup -q -t 1 $work/small.smp $work/o" > /dev/null
for input in speech64 random64; do
  for t in 1 2 3 4 5 6 7 8; do
    hyperfine -N --warmup 1 --runs 3 --style none --export-json "$work/$input-$t.json" \
      --prepare "rm -f $work/o" \
      -n exact "$vup -q $work/$input.smp $work/o" \
      -n tolerance "$vup -q -t $t $work/$input.smp $work/o" > /dev/null
  done
done

python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
def medians(name):
    return {r["command"]: r["median"] for r in json.load(open(f"{work}/{name}.json"))["results"]}
print("VUP's table choice against an independent annealing over tables")
print()
rows = [line.split() for line in open(f"{work}/gap") if line.startswith("sine ")]
print(f"  {'sine period':>11} {'N':>2} {'vup':>7} {'annealed':>8} {'gap':>7}  (target <= 1 %; below 0: vup smaller)")
for _, period, n, packed, annealed, gap in rows:
    print(f"  {period:>11} {n:>2} {packed:>7} {annealed:>8} {float(gap):6.2f}%")
print(f"  largest gap {max(float(r[5]) for r in rows):.2f}%")
for line in open(f"{work}/gap"):
    if line.startswith("short"):
        print("  " + line.strip())
print("  (target on 13-36 levels: the smallest in >= 99.5 % of cases, at most one byte over)")
print()
small = medians("small")
print("times, medians of side-by-side runs (the machine's other load slows both sides)")
print(f"  300 KB of speech, N = 4 / cp   {small['n4'] / small['cp']:6.2f}x (target <= 3x)"
      f"   {small['n4'] * 1000:.1f} ms against {small['cp'] * 1000:.1f} ms")
print(f"  300 KB of speech, N = 1 / cp   {small['n1'] / small['cp']:6.2f}x (target <= 2x)"
      f"   {small['n1'] * 1000:.1f} ms")
for input, label in (("speech64", "64 MiB of speech"), ("random64", "64 MiB of random levels")):
    ratios = []
    for t in range(1, 9):
        m = medians(f"{input}-{t}")
        ratios.append(m["tolerance"] / m["exact"])
    listed = " ".join(f"{r:.1f}" for r in ratios)
    print(f"  {label}, N = 1..8 / exact: {listed}; median {statistics.median(ratios):.1f}x"
          f" (target <= 5x)")
PY
