#!/bin/sh
# SPDX-License-Identifier: MIT
# fuzz/run.sh BUILD_DIR SECONDS: runs the fuzzers one after the other for a
# bounded time in all, SECONDS split between them: the VUP decoder fuzzer,
# the packer fuzzer and the audio fuzzer (the seeds' small audio files). Each
# runs on FUZZ_JOBS processes at once (default: every processor, nproc), as
# libFuzzer's jobs sharing one corpus. New inputs go to
# BUILD_DIR/fuzz/corpus-NAME (listed first, and given a copy of
# examples/speech.vup); the seeds in fuzz/seeds are only read. Crashes land
# in BUILD_DIR/fuzz/artifacts, each job's log in BUILD_DIR/fuzz/logs-NAME.
# At the end each fuzzer's runs in all and per second are printed, and the
# script fails when any job found a crash, a leak or a timeout.
set -e
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
here=$(cd "$(dirname "$0")" && pwd)
case $build in /*) ;; *) build="$(pwd)/$build" ;; esac
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
share=$((seconds / 3))
[ "$share" -ge 1 ] || share=1
summary="$build/fuzz/summary"
: > "$summary"
failed=0

run() {  # run NAME MAX_LEN: one fuzzer on every job for its share of the time
  corpus="$build/fuzz/corpus-$1"
  logs="$build/fuzz/logs-$1"
  mkdir -p "$corpus"
  rm -rf "$logs" && mkdir -p "$logs"
  [ -f "$here/../examples/speech.vup" ] && cp "$here/../examples/speech.vup" "$corpus/"
  # Each job writes fuzz-N.log into the folder it starts in.
  (cd "$logs" && "$build/fuzz/$1" -jobs="$jobs" -workers="$jobs" -max_total_time="$share" \
    -timeout=10 -max_len="$2" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$here/seeds" > "$logs/main.log" 2>&1) || true
  runs=$(cat "$logs"/fuzz-*.log 2>/dev/null |
    sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')
  bad=$(grep -l -E 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|SUMMARY: ' \
    "$logs"/fuzz-*.log 2>/dev/null | wc -l)
  echo "$1 $runs $share $jobs $bad" >> "$summary"
  if [ "$bad" -gt 0 ]; then
    failed=1
    grep -h -E -A20 'ERROR: |SUMMARY: ' "$logs"/fuzz-*.log | head -60
  fi
}
# The caps on input sizes: longer inputs only repeat what these reach.
# Decoder: one header and a block of 8192 code bytes plus some, so that the
# plain cutting crosses one block (the other cuttings take at most 300 bytes
# a block).
run vup_decoder_fuzzer 8300
# Packer: a whole search window of the tolerance encoder (16384 samples)
# and a part beyond it, so that the window is cut short and goes on.
run packer_fuzzer 17500
# Audio: libsndfile reads headers and frames in pieces of a few KiB; the
# seeds are under 8 KiB and longer inputs only add frames of the same kind.
# libvorbis's own leak on a damaged Ogg header is suppressed (see the file).
LSAN_OPTIONS="suppressions=$here/audio_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
run audio_fuzzer 16384

echo "fuzzer                  runs    runs/s  jobs  (over $share s each)"
awk '{ printf "  %-20s %9d %8d %5d%s\n", $1, $2, $2 / $3, $4, ($5 > 0 ? "  FAILED" : "");
       total += $2; time += $3 }
     END { printf "  %-20s %9d %8d\n", "all", total, total / time;
           printf "  an hour at this rate: %.1f million runs\n", total / time * 3600 / 1e6 }' \
  "$summary"
exit "$failed"
