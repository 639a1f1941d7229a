#!/bin/sh
# Makes examples/speech.vup from examples/speech.raw with the tools built in
# $1 (default: the repository's build/; a relative path is taken from the
# directory this is run in, which may be any): NORMIFY turns the signed speech into player levels,
# then the packer vup/vup_pack writes them as a VUP file with the
# delta table 0, +1..+6, -1..-5 (escape codes where no step reaches) and the
# four ignored header bytes zero. UNVUP expands it back to the same levels.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cd "$here/.."
levels=$(mktemp)
trap 'rm -f "$levels"' EXIT
TERM=dumb "$build/normify/normify" examples/speech.raw "$levels" signed > /dev/null
"$build/vup/vup_pack" "$levels" examples/speech.vup 0 1 2 3 4 5 6 -1 -2 -3 -4 -5
