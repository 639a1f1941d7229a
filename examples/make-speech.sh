#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the two speech examples from one sentence of espeak-ng's voice:
#   speech.wav  as espeak-ng writes it (16-bit mono WAV at its own rate),
#               for `normify examples/speech.wav OUT`;
#   speech.raw  the same at 8 kHz as mono signed 8-bit samples without a
#               header (convert it with `normify ... signed`).
set -e
cd "$(dirname "$0")"
espeak-ng -w speech.wav "Normify spreads every sample over the sixty four player levels."
sox -R speech.wav -r 8000 -b 8 -e signed-integer -c 1 -t raw speech.raw
