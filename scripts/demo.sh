#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the three tools on the bundled examples, on this terminal.
build=${1:-build}
out="$build/demo"
mkdir -p "$out"
status=0
if [ -x "$build/programs/normify/normify" ] && [ -f examples/speech.raw ]; then
  "$build/programs/normify/normify" examples/speech.raw "$out/speech.smp" signed || status=$?
  echo
  echo "normify: examples/speech.raw -> $out/speech.smp ($(wc -c < "$out/speech.smp") bytes)"
else
  echo "normify is not built yet"; status=1
fi
# An audio file goes in as it is: libsndfile reads it, NORMIFY mixes it to
# mono and resamples it to the 8 kHz of the raw example.
if [ -x "$build/programs/normify/normify" ] && [ -f examples/speech.wav ]; then
  "$build/programs/normify/normify" examples/speech.wav "$out/speech-wav.smp" --rate 8000 || status=$?
  echo
  echo "normify: examples/speech.wav -> $out/speech-wav.smp ($(wc -c < "$out/speech-wav.smp") bytes)"
fi
if [ -x "$build/programs/unvup/unvup" ] && [ -f examples/speech.vup ]; then
  "$build/programs/unvup/unvup" examples/speech.vup "$out/speech-unvup.smp" || status=$?
  echo
  echo "unvup: examples/speech.vup -> $out/speech-unvup.smp ($(wc -c < "$out/speech-unvup.smp") bytes)"
else
  echo "unvup is not built yet"; status=1
fi
# VUP packs NORMIFY's levels, and UNVUP gives them back unchanged.
if [ -x "$build/programs/vup/vup" ] && [ -x "$build/programs/unvup/unvup" ] && [ -f "$out/speech.smp" ]; then
  "$build/programs/vup/vup" "$out/speech.smp" "$out/speech.vup" || status=$?
  "$build/programs/unvup/unvup" "$out/speech.vup" "$out/speech-again.smp" || status=$?
  echo
  if cmp -s "$out/speech.smp" "$out/speech-again.smp"; then
    echo "vup: $out/speech.smp -> $out/speech.vup ($(wc -c < "$out/speech.vup") bytes); unvup gives it back unchanged"
  else
    echo "vup: unvup did not give $out/speech.smp back"; status=1
  fi
else
  echo "vup is not built yet"; status=1
fi
exit $status
