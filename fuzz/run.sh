#!/bin/sh
# SPDX-License-Identifier: MIT
# fuzz/run.sh BUILD_DIR SECONDS: runs the fuzzers one after the other for a
# bounded time in all, SECONDS split between them: the VUP decoder fuzzer,
# the packer fuzzer and the audio fuzzer (the seeds' small audio files). New inputs go to BUILD_DIR/fuzz/corpus-NAME (listed
# first, and given a copy of examples/speech.vup); the seeds in fuzz/seeds
# are only read. Crashes land in BUILD_DIR/fuzz/artifacts.
set -e
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
share=$((seconds / 3))
[ "$share" -ge 1 ] || share=1

run() {  # run NAME: one fuzzer for its share of the time
  corpus="$build/fuzz/corpus-$1"
  mkdir -p "$corpus"
  [ -f "$here/../examples/speech.vup" ] && cp "$here/../examples/speech.vup" "$corpus/"
  # Up to 40000 bytes: long enough for several 8192-byte blocks.
  "$build/fuzz/$1" -max_total_time="$share" -timeout=10 -max_len=40000 \
    -artifact_prefix="$artifacts/" "$corpus" "$here/seeds"
}
run vup_decoder_fuzzer
run packer_fuzzer
# libvorbis's own leak on a damaged Ogg header is suppressed (see the file).
LSAN_OPTIONS="suppressions=$here/audio_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
run audio_fuzzer
