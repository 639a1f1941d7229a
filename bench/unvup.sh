#!/bin/sh
# bench/unvup.sh [BUILD_DIR]: UNVUP against a plain C decoding loop with the
# same block I/O (bench/plain_unvup.c) on a 64 MiB VUP file, timed with
# hyperfine, with no terminal; then
# the peak resident memory of both on a small and on the large file.
# The large file is examples/speech.vup's header followed by its code bytes
# repeated up to 64 MiB. Outputs go to a temporary directory (under /dev/shm
# when it exists) so that disk speed does not count.
set -e
build=${1:-build}
unvup="$(cd "$build" && pwd)/unvup/unvup"
[ -x "$unvup" ] || { echo "bench/unvup.sh: $unvup is not built" >&2; exit 1; }
command -v hyperfine > /dev/null || { echo "bench/unvup.sh: hyperfine is missing" >&2; exit 1; }

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/unvup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cc -O2 -Wall -Wextra -Werror -o "$work/plain_unvup" bench/plain_unvup.c

small=examples/speech.vup
large="$work/large.vup"
head -c 17 "$small" > "$work/header"
tail -c +18 "$small" > "$work/codes"
cp "$work/header" "$large"
while [ "$(wc -c < "$large")" -lt 67108864 ]; do cat "$work/codes" >> "$large"; done
truncate -s 67108864 "$large"

TERM=dumb "$unvup" "$large" "$work/a.smp" > /dev/null
"$work/plain_unvup" "$large" "$work/b.smp"
cmp "$work/a.smp" "$work/b.smp" || { echo "bench/unvup.sh: outputs differ" >&2; exit 1; }

# No shell between hyperfine and the programs (-N); their standard output
# goes to /dev/null, and TERM=dumb keeps the console off the terminal.
export TERM=dumb
hyperfine -N --warmup 3 --runs 30 --style basic --export-json "$work/times.json" \
  -n unvup "$unvup $large $work/a.smp" \
  -n plain_unvup "$work/plain_unvup $large $work/b.smp"

peak() {  # peak resident memory in KiB of one run
  /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1
}
python3 - "$work/times.json" \
  "$(peak "$unvup" "$small" "$work/s.smp")" "$(peak "$unvup" "$large" "$work/a.smp")" \
  "$(peak "$work/plain_unvup" "$small" "$work/s.smp")" \
  "$(peak "$work/plain_unvup" "$large" "$work/b.smp")" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
u, p = runs["unvup"]["median"], runs["plain_unvup"]["median"]
print()
print("64 MiB VUP file, no terminal   median      ratio")
print(f"  unvup                       {u * 1000:7.1f} ms  {u / p:5.2f}x  (target <= 1.30x)")
print(f"  plain_unvup (C loop)        {p * 1000:7.1f} ms  1.00x")
print()
print("peak RSS (KiB)                 speech.vup (15 KB)   64 MiB   (target < 4096)")
print(f"  unvup                       {sys.argv[2]:>10}       {sys.argv[3]:>7}")
print(f"  plain_unvup                 {sys.argv[4]:>10}       {sys.argv[5]:>7}")
PY
