#!/bin/sh
# SPDX-License-Identifier: MIT
# Benchmark of one normify over a folder, built in $1 (default: build).
#
# Times, with hyperfine, `normify -d OUT *.raw` over 1000 files of 20 KB
# against a shell loop of single runs over the same files, and against one
# cp of the same files into a folder. Prints a table of medians and ratios:
# the one process must be at least 3 times as fast as the loop, and at most
# 3 times as slow as cp.
#
# Needs hyperfine and jq. Data goes to bench/out/batch/.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
normify="$build/programs/normify/normify"
[ -x "$normify" ] || { echo "bench/batch.sh: $normify is not built" >&2; exit 1; }
for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "bench/batch.sh needs $tool" >&2; exit 1; }
done

out="$root/bench/out/batch"
mkdir -p "$out/in" "$out/out" "$out/json"
if [ ! -f "$out/in/f1000.raw" ]; then
  i=1
  while [ $i -le 1000 ]; do
    head -c 20480 /dev/urandom > "$out/in/f$i.raw"
    i=$((i + 1))
  done
fi

# Transcript mode: with TERM=dumb the console draws in memory, terminal or not.
export TERM=dumb
json="$out/json"
median() {  # median NAME: seconds
  jq -r '.results[0].median' "$json/$1.json"
}
# Every run writes into an empty folder: the one before is emptied first, in
# a shell of its own (not timed).
run() {  # run NAME RUNS COMMAND
  name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json/$name.json" \
    --prepare "sh -c 'rm -f $out/out/*'" -N "$@" > /dev/null
}

cat > "$out/folder.sh" <<EOF
"$normify" -q -d "$out/out" $out/in/*.raw
EOF
cat > "$out/loop.sh" <<EOF
for f in $out/in/*.raw; do b=\${f##*/}; "$normify" -q "\$f" "$out/out/\${b%.raw}.smp"; done
EOF
cat > "$out/cp.sh" <<EOF
cp $out/in/*.raw "$out/out/"
EOF
run folder 10 "sh $out/folder.sh"
run loop 5 "sh $out/loop.sh"
run cp 10 "sh $out/cp.sh"
rm -f "$out"/out/*

awk -v f="$(median folder)" -v l="$(median loop)" -v c="$(median cp)" 'BEGIN {
  printf "%-44s %10s  %s\n", "case", "median", "ratio"
  printf "%-44s %7.1f ms  %s\n", "normify -d over 1000 x 20 KB", f * 1000, ""
  printf "%-44s %7.1f ms  loop/-d = %.1f (target >= 3)\n", "shell loop of 1000 single normify runs", l * 1000, l / f
  printf "%-44s %7.1f ms  -d/cp = %.2f (target <= 3)\n", "one cp of the 1000 files into a folder", c * 1000, f / c
}'
