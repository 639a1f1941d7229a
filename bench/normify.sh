#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process benchmark of normify, built in $1 (default: build).
#
# Times, with hyperfine, normify on a 64 MiB file with no terminal (the screen
# drawn in memory) against a plain C loop doing the same block I/O and the
# same levels (bench/plain_normify.c, built beside the tools), against sox
# --norm on the same raw data, against the I/O alone (one dd read pass plus
# one dd copy, bs=8192), and on a pseudo-terminal (bench/normify_pty.c plays
# the terminal). Then 1000 files of 20 KB in a shell loop against cp, and peak
# resident memory for a 1 MiB and a 256 MiB input. Prints a table of medians
# and ratios.
#
# Needs hyperfine, sox, jq and /usr/bin/time. Data goes to bench/out/.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
normify="$build/programs/normify/normify"
plain="$build/bench/plain_normify"
pty="$build/bench/normify_pty"
# The yardsticks are CMake targets beside the tools, built here when missing
# or stale.
cmake --build "$build" --target plain_normify normify_pty > /dev/null
for program in "$normify" "$plain" "$pty"; do
  [ -x "$program" ] || { echo "bench/normify.sh: $program is not built" >&2; exit 1; }
done
for tool in hyperfine sox jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/normify.sh needs $tool" >&2; exit 1; }
done

out="$root/bench/out/normify"
mkdir -p "$out/small"

make_input() {  # make_input FILE MIB
  [ -f "$1" ] && [ "$(wc -c < "$1")" -eq $(($2 * 1048576)) ] && return 0
  head -c "$(($2 * 1048576))" /dev/urandom > "$1"
}
make_input "$out/in64.raw" 64
make_input "$out/in1.raw" 1
make_input "$out/in256.raw" 256
if [ ! -f "$out/small/f1000.raw" ]; then
  i=1
  while [ $i -le 1000 ]; do
    head -c 20480 /dev/urandom > "$out/small/f$i.raw"
    i=$((i + 1))
  done
fi

# Transcript mode: with TERM=dumb the console draws in memory, terminal or not.
export TERM=dumb
in="$out/in64.raw"
json="$out/json"
mkdir -p "$json"

median() {  # median NAME: seconds
  jq -r '.results[0].median' "$json/$1.json"
}
# Every run writes a fresh output: the one before is removed first (not timed),
# so no run pays for emptying and dropping what the run before it left. The
# removal has a shell of its own: with -N hyperfine runs --prepare without
# one too, and the pattern would reach rm unexpanded.
run() {  # run NAME RUNS COMMAND...
  name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json/$name.json" \
    --prepare "sh -c 'rm -f $out/out.tmp $out/small/*.out'" "$@" > /dev/null
}

echo "normify benchmark ($(nproc) CPUs), medians of whole processes"
run plain 20 -N "$plain $in $out/out.tmp"
cp "$out/out.tmp" "$out/out-plain.smp"
run normify 20 -N "$normify $in $out/out.tmp"
cmp -s "$out/out.tmp" "$out/out-plain.smp" || { echo "plain loop differs" >&2; exit 1; }
run sox 3 -N "sox -D -t raw -e unsigned-integer -b 8 -r 8000 -c 1 $in -t raw -e unsigned-integer -b 8 $out/out.tmp --norm"
run rawio 20 "dd if=$in of=/dev/null bs=8192 status=none && dd if=$in of=$out/out.tmp bs=8192 status=none"
run pty 10 -N "env TERM=xterm-256color $pty $normify $in $out/out.tmp"
cat > "$out/loop-normify.sh" <<EOF
for f in $out/small/f*.raw; do "$normify" "\$f" "\$f.out" > /dev/null; done
EOF
cat > "$out/loop-cp.sh" <<EOF
for f in $out/small/f*.raw; do cp "\$f" "\$f.out"; done
EOF
run loop_normify 5 -N "sh $out/loop-normify.sh"
run loop_cp 5 -N "sh $out/loop-cp.sh"

rss() {  # rss FILE: peak resident KiB
  /usr/bin/time -f %M "$normify" "$1" "$out/out-rss.smp" 2>&1 >/dev/null | tail -n 1
}
rss1=$(rss "$out/in1.raw")
rss256=$(rss "$out/in256.raw")
rm -f "$out/out-rss.smp" "$out/out.tmp" "$out/out-plain.smp" "$out"/small/*.out

awk -v n="$(median normify)" -v p="$(median plain)" -v s="$(median sox)" \
    -v d="$(median rawio)" -v t="$(median pty)" -v ln="$(median loop_normify)" \
    -v lc="$(median loop_cp)" -v r1="$rss1" -v r256="$rss256" 'BEGIN {
  printf "%-42s %10s  %s\n", "case", "median", "ratio"
  printf "%-42s %7.1f ms  %s\n", "normify 64 MiB, no terminal", n * 1000, ""
  printf "%-42s %7.1f ms  normify/plain = %.2f (target <= 0.75)\n", "plain C loop", p * 1000, n / p
  printf "%-42s %7.1f ms  sox/normify = %.1f (target >= 10)\n", "sox -D --norm", s * 1000, s / n
  printf "%-42s %7.1f ms  normify/io = %.2f (target <= 1.05)\n", "raw I/O: dd read + dd copy, bs=8192", d * 1000, n / d
  printf "%-42s %7.1f ms  pty/no terminal = %.2f\n", "normify 64 MiB on a pseudo-terminal", t * 1000, t / n
  printf "%-42s %7.3f ms  per file\n", "1000 x 20 KB normify in a shell loop", ln
  printf "%-42s %7.3f ms  per file; normify/cp = %.2f (target <= 2)\n", "1000 x 20 KB cp in a shell loop", lc, ln / lc
  printf "%-42s %7d KiB  (256 MiB input: %d KiB; target < 4096, equal)\n", "peak RSS, 1 MiB input", r1, r256
}'
