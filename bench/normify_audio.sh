#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process benchmark of normify on audio files, built in $1 (default:
# build).
#
# Times, with hyperfine, normify on a 64 MiB 16-bit stereo WAV at 44100 Hz
# (with no terminal, the screen drawn in memory) against sox doing the same
# job without dither, as normify has none (`sox -D --norm IN -e
# unsigned-integer -b 8 -c 1 OUT`), then both with the rate lowered to 8000
# Hz (normify --rate 8000, sox's `rate 8000`, whose default quality is its
# high one, as libsoxr's HQ recipe is for normify), beside the raw path on 64
# MiB of bytes; and a 20 KB WAV against cp of it. Then peak resident memory
# for a 1 MiB and a 256 MiB WAV, with and without --rate. The ratios with a
# target are medians of rounds in which both commands ran one after the other
# (bench/lib.sh). Prints a table of medians and ratios.
#
# Needs hyperfine, sox, jq and /usr/bin/time. Data goes to tmpfs (/dev/shm)
# when there is one, else to bench/out/; the large files are removed at the
# end.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
build=$(bench_build "${1:-build}")
normify="$build/programs/normify/normify"
[ -x "$normify" ] || { echo "normify is not built in $build" >&2; exit 1; }
need_tools bench/normify_audio.sh hyperfine sox jq /usr/bin/time

json="$root/bench/out/normify_audio/json"
mkdir -p "$json"
out=$(bench_data_dir normify_audio)
mkdir -p "$out"

# make_wav FILE BYTES: a 16-bit stereo WAV at 44100 Hz whose data is BYTES
# bytes of pink noise (sox, seeded, so a rerun makes the same file). The rate
# and channels stand before -n: they are the generated signal's own, so the
# frame count is that of the file and nothing is resampled.
make_wav() {
  frames=$(($2 / 4))
  [ -f "$1" ] && [ "$(wc -c < "$1")" -eq $(($2 + 44)) ] && return 0
  sox -R -r 44100 -c 2 -n -b 16 -e signed-integer "$1" synth "${frames}s" pinknoise vol 0.5
}
make_wav "$out/in64.wav" 67108864
make_wav "$out/in1.wav" 1048576
make_wav "$out/in256.wav" 268435456
make_wav "$out/small.wav" 20480
raw="$out/in64.raw"
[ -f "$raw" ] && [ "$(wc -c < "$raw")" -eq 67108864 ] || head -c 67108864 /dev/urandom > "$raw"

export TERM=dumb
in="$out/in64.wav"
run() {  # run NAME RUNS COMMAND...
  name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json/$name.json" \
    --prepare "rm -f $out/out.raw $out/out.smp" "$@" > /dev/null
}

echo "normify on audio files ($(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)), medians of whole processes"
clean="rm -f $out/out.raw $out/out.smp"
side_by_side sox 3 3 "$clean" "sox -D --norm $in -e unsigned-integer -b 8 -c 1 $out/out.raw" \
  "$normify $in $out/out.smp"
side_by_side sox_rate 3 3 "$clean" \
  "sox -D --norm $in -e unsigned-integer -b 8 -c 1 $out/out.raw rate 8000" \
  "$normify --rate 8000 $in $out/out.smp"
run normify_raw 10 -N "$normify $raw $out/out.smp"
side_by_side small 5 100 "$clean" "$normify $out/small.wav $out/out.smp" \
  "cp $out/small.wav $out/out.raw"

rss1=$(peak_rss "$normify" "$out/in1.wav" "$out/out-rss.smp")
rss256=$(peak_rss "$normify" "$out/in256.wav" "$out/out-rss.smp")
rss1r=$(peak_rss "$normify" --rate 8000 "$out/in1.wav" "$out/out-rss.smp")
rss256r=$(peak_rss "$normify" --rate 8000 "$out/in256.wav" "$out/out-rss.smp")
rm -f "$out/out-rss.smp" "$out/out.smp" "$out/out.raw" "$out/in64.wav" "$out/in256.wav" "$raw"

awk -v s="$(cat "$json/sox.a")" -v n="$(cat "$json/sox.b")" -v sr="$(cat "$json/sox.ratio")" \
    -v srr="$(cat "$json/sox_rate.a")" -v nr="$(cat "$json/sox_rate.b")" \
    -v srate="$(cat "$json/sox_rate.ratio")" -v raw="$(median normify_raw)" \
    -v sn="$(cat "$json/small.a")" -v sc="$(cat "$json/small.b")" -v sm="$(cat "$json/small.ratio")" \
    -v r1="$rss1" -v r256="$rss256" -v r1r="$rss1r" -v r256r="$rss256r" 'BEGIN {
  printf "%-46s %10s  %s\n", "case", "median", "ratio"
  printf "%-46s %7.1f ms\n", "normify 64 MiB 16-bit stereo WAV", n * 1000
  printf "%-46s %7.1f ms  sox/normify = %.1f (target >= 6)\n", "sox -D --norm, the same job", s * 1000, sr
  printf "%-46s %7.1f ms\n", "normify --rate 8000, the same WAV", nr * 1000
  printf "%-46s %7.1f ms  sox/normify = %.1f (target >= 2)\n", "sox -D --norm ... rate 8000", srr * 1000, srate
  printf "%-46s %7.1f ms  WAV/raw = %.2f\n", "normify on 64 MiB of raw bytes", raw * 1000, n / raw
  printf "%-46s %7.3f ms  normify/cp = %.2f (target <= 1.5; cp %.3f ms beside it)\n", \
    "normify 20 KB 16-bit WAV", sn * 1000, sm, sc * 1000
  printf "%-46s %7d KiB  (256 MiB WAV: %d KiB)\n", "peak RSS, 1 MiB WAV", r1, r256
  printf "%-46s %7d KiB  (256 MiB WAV: %d KiB)\n", "peak RSS, 1 MiB WAV, --rate 8000", r1r, r256r
}'
