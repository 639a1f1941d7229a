#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process benchmark of normify, built in $1 (default: build).
#
# Times, with hyperfine, normify on a 64 MiB file with no terminal (the screen
# drawn in memory) against plain C doing the same reads and writes with no
# per-byte work (bench/plain_normify.c with `io`, the floor), against the same
# program with the straightforward per-byte loops, against sox --norm on the
# same raw data, and on a pseudo-terminal (bench/normify_pty.c plays the
# terminal). Then one 20 KB file against cp of it, and 1000 of them in a
# shell loop against cp; and peak resident memory for 1, 64 and 256 MiB
# inputs. The ratios with a target are medians of rounds in which both
# commands ran one after the other (bench/lib.sh), as other work on
# the machine disturbs the times. Prints a table of medians and ratios.
#
# Needs hyperfine, sox, jq and /usr/bin/time. Data goes to tmpfs (/dev/shm)
# when there is one, else to bench/out/; the large files are removed at the
# end.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
build=$(bench_build "${1:-build}")
normify="$build/programs/normify/normify"
plain="$build/bench/plain_normify"
pty="$build/bench/normify_pty"
# The yardsticks are CMake targets beside the tools, built here when missing
# or stale.
cmake --build "$build" --target plain_normify normify_pty > /dev/null
need_built bench/normify.sh "$normify" "$plain" "$pty"
need_tools bench/normify.sh hyperfine sox jq /usr/bin/time

json="$root/bench/out/normify/json"
mkdir -p "$json"
out=$(bench_data_dir normify)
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

echo "normify benchmark ($(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)), medians of whole processes"
clean="sh -c 'rm -f $out/out.tmp $out/out-b.tmp'"
side_by_side io 5 10 "$clean" "$normify $in $out/out.tmp" "$plain $in $out/out-b.tmp io"
run plain 20 -N "$plain $in $out/out.tmp"
cp "$out/out.tmp" "$out/out-plain.smp"
run normify 20 -N "$normify $in $out/out.tmp"
cmp -s "$out/out.tmp" "$out/out-plain.smp" || { echo "plain loop differs" >&2; exit 1; }
run sox 3 -N "sox -D -t raw -e unsigned-integer -b 8 -r 8000 -c 1 $in -t raw -e unsigned-integer -b 8 $out/out.tmp --norm"
run pty 10 -N "env TERM=xterm-256color $pty $normify $in $out/out.tmp"
small="$out/small/f1.raw"
side_by_side small 5 100 "$clean" "$normify $small $out/out.tmp" "cp $small $out/out-b.tmp"
cat > "$out/loop-normify.sh" <<EOF
for f in $out/small/f*.raw; do "$normify" "\$f" "\$f.out" > /dev/null; done
EOF
cat > "$out/loop-cp.sh" <<EOF
for f in $out/small/f*.raw; do cp "\$f" "\$f.out"; done
EOF
run loop_normify 5 -N "sh $out/loop-normify.sh"
run loop_cp 5 -N "sh $out/loop-cp.sh"

rss1=$(peak_rss "$normify" "$out/in1.raw" "$out/out-rss.smp")
rss64=$(peak_rss "$normify" "$out/in64.raw" "$out/out-rss.smp")
rss256=$(peak_rss "$normify" "$out/in256.raw" "$out/out-rss.smp")
rm -f "$out/out-rss.smp" "$out/out.tmp" "$out/out-b.tmp" "$out/out-plain.smp" "$out"/small/*.out
rm -f "$out/in64.raw" "$out/in256.raw"

awk -v n="$(median normify)" -v p="$(median plain)" -v s="$(median sox)" \
    -v ion="$(cat "$json/io.a")" -v io="$(cat "$json/io.b")" -v ior="$(cat "$json/io.ratio")" \
    -v t="$(median pty)" -v ln="$(median loop_normify)" -v lc="$(median loop_cp)" \
    -v sn="$(cat "$json/small.a")" -v sc="$(cat "$json/small.b")" -v sr="$(cat "$json/small.ratio")" \
    -v r1="$rss1" -v r64="$rss64" -v r256="$rss256" 'BEGIN {
  printf "%-46s %10s  %s\n", "case", "median", "ratio"
  printf "%-46s %7.1f ms\n", "normify 64 MiB, no terminal", n * 1000
  printf "%-46s %7.1f ms  normify/io = %.3f (target <= 1.05; normify %.1f ms beside it)\n", \
    "plain C, the same reads and writes, no work", io * 1000, ior, ion * 1000
  printf "%-46s %7.1f ms  normify/plain = %.2f (target <= 0.75)\n", "plain C loop, per-byte work", p * 1000, n / p
  printf "%-46s %7.1f ms  sox/normify = %.1f (target >= 10)\n", "sox -D --norm", s * 1000, s / n
  printf "%-46s %7.1f ms  pty/no terminal = %.2f\n", "normify 64 MiB on a pseudo-terminal", t * 1000, t / n
  printf "%-46s %7.3f ms  normify/cp = %.2f (target <= 1.2; cp %.3f ms beside it)\n", \
    "normify 20 KB", sn * 1000, sr, sc * 1000
  printf "%-46s %7.3f ms  per file\n", "1000 x 20 KB normify in a shell loop", ln
  printf "%-46s %7.3f ms  per file; normify/cp = %.2f (target <= 2)\n", "1000 x 20 KB cp in a shell loop", lc, ln / lc
  printf "%-46s %7d KiB  (64 MiB: %d KiB, 256 MiB: %d KiB; target <= 3072, flat)\n", \
    "peak RSS, 1 MiB input", r1, r64, r256
}'
