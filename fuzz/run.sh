#!/bin/sh
# fuzz/run.sh BUILD_DIR SECONDS: runs the VUP decoder fuzzer for a bounded
# time. New inputs go to BUILD_DIR/fuzz/corpus (listed first); the seeds in
# fuzz/seeds and examples/ are read only. Crashes land in BUILD_DIR/fuzz/artifacts.
set -e
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/fuzz/vup_decoder_fuzzer"
corpus="$build/fuzz/corpus"
artifacts="$build/fuzz/artifacts"
mkdir -p "$corpus" "$artifacts"
seeds=""
[ -d "$here/seeds" ] && seeds="$here/seeds"
[ -f "$here/../examples/speech.vup" ] && cp "$here/../examples/speech.vup" "$corpus/"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=40000 \
  -artifact_prefix="$artifacts/" "$corpus" $seeds
