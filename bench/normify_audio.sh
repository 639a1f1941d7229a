#!/bin/sh
# SPDX-License-Identifier: MIT
# Whole-process benchmark of normify on audio files, built in $1 (default:
# build).
#
# Times, with hyperfine, normify on a 64 MiB 16-bit stereo WAV at 44100 Hz
# (with no terminal, the screen drawn in memory) against sox doing the same
# job as a user would ask it (`sox --norm IN -e unsigned-integer -b 8 -c 1
# OUT`), then both with the rate lowered to 11025 Hz (normify --rate 11025,
# sox's `rate 11025`, whose default quality is its high one, as libsoxr's HQ
# recipe is for normify), beside the raw path on 64 MiB of bytes. Then peak
# resident memory for a 1 MiB and a 256 MiB WAV, with and without --rate.
# Prints a table of medians and ratios.
#
# Needs hyperfine, sox, jq and /usr/bin/time. Data goes to bench/out/.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
normify="$build/programs/normify/normify"
[ -x "$normify" ] || { echo "normify is not built in $build" >&2; exit 1; }
for tool in hyperfine sox jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/normify_audio.sh needs $tool" >&2; exit 1; }
done

out="$root/bench/out/normify_audio"
mkdir -p "$out"

# make_wav FILE MIB: a 16-bit stereo WAV at 44100 Hz whose data is MIB MiB of
# pink noise (sox, seeded, so a rerun makes the same file).
make_wav() {
  bytes=$(($2 * 1048576))
  frames=$((bytes / 4))
  [ -f "$1" ] && [ "$(wc -c < "$1")" -eq $((bytes + 44)) ] && return 0
  sox -R -n -r 44100 -b 16 -c 2 -e signed-integer "$1" synth "${frames}s" pinknoise vol 0.5
}
make_wav "$out/in64.wav" 64
make_wav "$out/in1.wav" 1
make_wav "$out/in256.wav" 256
raw="$out/in64.raw"
[ -f "$raw" ] && [ "$(wc -c < "$raw")" -eq 67108864 ] || head -c 67108864 /dev/urandom > "$raw"

export TERM=dumb
in="$out/in64.wav"
json="$out/json"
mkdir -p "$json"

median() {  # median NAME: seconds
  jq -r '.results[0].median' "$json/$1.json"
}
run() {  # run NAME RUNS COMMAND...
  name=$1 runs=$2
  shift 2
  hyperfine --style none --warmup 1 --runs "$runs" --export-json "$json/$name.json" \
    --prepare "rm -f $out/out.raw $out/out.smp" "$@" > /dev/null
}

echo "normify on audio files ($(nproc) CPUs), medians of whole processes"
run normify 10 -N "$normify $in $out/out.smp"
run sox 3 -N "sox --norm $in -e unsigned-integer -b 8 -c 1 $out/out.raw"
run normify_rate 10 -N "$normify --rate 11025 $in $out/out.smp"
run sox_rate 3 -N "sox --norm $in -e unsigned-integer -b 8 -c 1 $out/out.raw rate 11025"
run normify_raw 10 -N "$normify $raw $out/out.smp"

rss() {  # rss ARGS...: peak resident KiB
  /usr/bin/time -f %M "$normify" "$@" "$out/out-rss.smp" 2>&1 >/dev/null | tail -n 1
}
rss1=$(rss "$out/in1.wav")
rss256=$(rss "$out/in256.wav")
rss1r=$(rss --rate 11025 "$out/in1.wav")
rss256r=$(rss --rate 11025 "$out/in256.wav")
rm -f "$out/out-rss.smp" "$out/out.smp" "$out/out.raw"

awk -v n="$(median normify)" -v s="$(median sox)" -v nr="$(median normify_rate)" \
    -v sr="$(median sox_rate)" -v raw="$(median normify_raw)" \
    -v r1="$rss1" -v r256="$rss256" -v r1r="$rss1r" -v r256r="$rss256r" 'BEGIN {
  printf "%-46s %10s  %s\n", "case", "median", "ratio"
  printf "%-46s %7.1f ms\n", "normify 64 MiB 16-bit stereo WAV", n * 1000
  printf "%-46s %7.1f ms  sox/normify = %.1f (target >= 5)\n", "sox --norm, the same job", s * 1000, s / n
  printf "%-46s %7.1f ms\n", "normify --rate 11025, the same WAV", nr * 1000
  printf "%-46s %7.1f ms  sox/normify = %.1f (target >= 1.5)\n", "sox --norm ... rate 11025", sr * 1000, sr / nr
  printf "%-46s %7.1f ms  WAV/raw = %.2f\n", "normify on 64 MiB of raw bytes", raw * 1000, n / raw
  printf "%-46s %7d KiB  (256 MiB WAV: %d KiB)\n", "peak RSS, 1 MiB WAV", r1, r256
  printf "%-46s %7d KiB  (256 MiB WAV: %d KiB)\n", "peak RSS, 1 MiB WAV, --rate 11025", r1r, r256r
}'
