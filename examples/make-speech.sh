#!/bin/sh
# Makes examples/speech.raw: a few seconds of synthetic speech as 8 kHz mono
# signed 8-bit samples without a header (convert it with `normify ... signed`).
set -e
cd "$(dirname "$0")"
wav=$(mktemp --suffix=.wav)
trap 'rm -f "$wav"' EXIT
espeak-ng -w "$wav" "Normify spreads every sample over the sixty four player levels."
sox -R "$wav" -r 8000 -b 8 -e signed-integer -c 1 -t raw speech.raw
