#!/bin/sh
# fuzz/run.sh BUILD_DIR SECONDS: runs the VUP decoder fuzzer for a bounded
# time. New inputs go to BUILD_DIR/fuzz/corpus (listed first, and given a
# copy of examples/speech.vup); the seeds in fuzz/seeds are only read.
# Crashes land in BUILD_DIR/fuzz/artifacts.
set -e
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/fuzz/vup_decoder_fuzzer"
corpus="$build/fuzz/corpus"
artifacts="$build/fuzz/artifacts"
mkdir -p "$corpus" "$artifacts"
[ -f "$here/../examples/speech.vup" ] && cp "$here/../examples/speech.vup" "$corpus/"
# Up to 40000 bytes: long enough for files of several 8192-byte blocks.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=40000 \
  -artifact_prefix="$artifacts/" "$corpus" "$here/seeds"
