#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes examples/speech.vup from examples/speech.raw with the tools built in
# $1 (default: the repository's build/; a relative path is taken from the
# directory this is run in, which may be any): NORMIFY turns the signed speech
# into player levels, then VUP packs them exactly (the 12 most frequent steps
# as its delta table; "VUP" and the tolerance 0 in the four ignored header
# bytes). UNVUP expands it back to the same levels.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cd "$here/.."
levels=$(mktemp)
trap 'rm -f "$levels"' EXIT
TERM=dumb "$build/programs/normify/normify" examples/speech.raw "$levels" signed > /dev/null
TERM=dumb "$build/programs/vup/vup" "$levels" examples/speech.vup > /dev/null
