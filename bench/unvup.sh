#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/unvup.sh [BUILD_DIR]: UNVUP against a plain C nibble loop with the
# same block I/O (bench/plain_unvup.c), timed with hyperfine with no terminal,
# on two 64 MiB VUP files: random code bytes (escapes and deltas mixed, where
# a branch per nibble mispredicts most), and examples/speech.vup's code bytes
# repeated. Then the peak resident memory of both programs on random files of
# 1 MiB and 256 MiB. Outputs go to a temporary directory (under /dev/shm when
# it exists) so that disk speed does not count.
set -e
build=${1:-build}
build=$(cd "$build" && pwd)
unvup="$build/programs/unvup/unvup"
plain="$build/bench/plain_unvup"
# The yardsticks are CMake targets beside the tools, built here when missing
# or stale.
cmake --build "$build" --target plain_unvup > /dev/null
for program in "$unvup" "$plain"; do
  [ -x "$program" ] || { echo "bench/unvup.sh: $program is not built" >&2; exit 1; }
done
command -v hyperfine > /dev/null || { echo "bench/unvup.sh: hyperfine is missing" >&2; exit 1; }

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/unvup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

small=examples/speech.vup
head -c 17 "$small" > "$work/header"
random_vup() {  # random_vup FILE MIB: the speech header and random code bytes
  cp "$work/header" "$1"
  head -c $(($2 * 1048576 - 17)) /dev/urandom >> "$1"
}
random_vup "$work/random.vup" 64
random_vup "$work/r1.vup" 1
random_vup "$work/r256.vup" 256
speech="$work/speech.vup"
tail -c +18 "$small" > "$work/codes"
cp "$work/header" "$speech"
while [ "$(wc -c < "$speech")" -lt 67108864 ]; do cat "$work/codes" >> "$speech"; done
truncate -s 67108864 "$speech"

# No shell between hyperfine and the programs (-N); their standard output
# goes to /dev/null, and TERM=dumb keeps the console off the terminal.
export TERM=dumb
for case in random speech; do
  "$unvup" "$work/$case.vup" "$work/a.smp" > /dev/null
  "$plain" "$work/$case.vup" "$work/b.smp"
  cmp "$work/a.smp" "$work/b.smp" || { echo "bench/unvup.sh: outputs differ ($case)" >&2; exit 1; }
  hyperfine -N --warmup 3 --runs 30 --style none --export-json "$work/$case.json" \
    -n unvup "$unvup $work/$case.vup $work/a.smp" \
    -n plain_unvup "$plain $work/$case.vup $work/b.smp" > /dev/null
done

peak() {  # peak resident memory in KiB of one run
  /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1
}
python3 - "$work/random.json" "$work/speech.json" \
  "$(peak "$unvup" "$work/r1.vup" "$work/s.smp")" "$(peak "$unvup" "$work/r256.vup" "$work/s.smp")" \
  "$(peak "$plain" "$work/r1.vup" "$work/s.smp")" \
  "$(peak "$plain" "$work/r256.vup" "$work/s.smp")" <<'PY'
import json, sys
print("unvup benchmark, medians of whole processes, no terminal")
print("64 MiB VUP file                 unvup    plain C loop   unvup/plain")
for name, path, target in (("random codes", sys.argv[1], "  (target <= 0.50)"),
                           ("speech.vup repeated", sys.argv[2], "")):
    runs = {r["command"]: r for r in json.load(open(path))["results"]}
    u, p = runs["unvup"]["median"], runs["plain_unvup"]["median"]
    print(f"  {name:<22} {u * 1000:7.1f} ms  {p * 1000:8.1f} ms   {u / p:8.2f}{target}")
print()
print("peak RSS (KiB), random codes      1 MiB   256 MiB   (target < 4096, equal)")
print(f"  unvup                        {sys.argv[3]:>7}   {sys.argv[4]:>7}")
print(f"  plain_unvup                  {sys.argv[5]:>7}   {sys.argv[6]:>7}")
print()
PY
