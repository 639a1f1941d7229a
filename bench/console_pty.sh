#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/console_pty.sh [BUILD_DIR]: what drawing on a terminal costs NORMIFY.
#
# NORMIFY on a 64 MiB file, run on a pseudo-terminal whose other end answers
# the position question and reads all output (bench/normify_pty.c), against
# the same run with TERM=dumb (the screen drawn in memory, the transcript
# sent at the end), timed with hyperfine; then the bytes the terminal got and
# the number of writes to it (strace), for the terminal run.
# Needs hyperfine and strace. Data goes to bench/out/console/.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
normify="$build/programs/normify/normify"
pty="$build/bench/normify_pty"
# The yardsticks are CMake targets beside the tools, built here when missing
# or stale.
cmake --build "$build" --target normify_pty > /dev/null
for program in "$normify" "$pty"; do
  [ -x "$program" ] || { echo "bench/console_pty.sh: $program is not built" >&2; exit 1; }
done
for tool in hyperfine strace; do
  command -v "$tool" >/dev/null || { echo "bench/console_pty.sh needs $tool" >&2; exit 1; }
done

out="$root/bench/out/console"
mkdir -p "$out"
in="$out/in64.raw"
[ -f "$in" ] && [ "$(wc -c < "$in")" -eq 67108864 ] || head -c 67108864 /dev/urandom > "$in"

# The machine is shared: rounds of the two runs in turn, so that a change of
# load falls on both alike; the medians are taken over all rounds.
for round in 1 2 3 4 5; do
  for term in xterm-256color dumb; do
    hyperfine -N --style none --warmup 1 --runs 5 --export-json "$out/$term-$round.json" \
      --prepare "rm -f $out/out.tmp" \
      "env TERM=$term $pty $normify $in $out/out.tmp" > /dev/null
  done
done

TERM=xterm-256color NORMIFY_PTY_COUNT="$out/bytes" "$pty" "$normify" "$in" "$out/out.tmp"
# Writes to the terminal: the tool's writes on its descriptor of the
# terminal's own node (/dev/pts/N), or of /dev/tty.
TERM=xterm-256color strace -f -qq -y -e trace=write -e signal=none -o "$out/strace.log" \
  "$pty" "$normify" "$in" "$out/out.tmp"
writes=$(grep -Ec '^[0-9]* *write\([0-9]*</dev/(tty|pts/[0-9]+)>' "$out/strace.log" || true)
rm -f "$out/out.tmp"

python3 - "$out" "$(cat "$out/bytes")" "$writes" <<'PY'
import glob, json, statistics, sys
def median(term):
    times = []
    for name in glob.glob(f"{sys.argv[1]}/{term}-*.json"):
        times += json.load(open(name))["results"][0]["times"]
    return statistics.median(times)
t, d = median("xterm-256color"), median("dumb")
print()
print("NORMIFY 64 MiB on a pseudo-terminal   median      ratio")
print(f"  drawn on the terminal             {t * 1000:7.1f} ms  {t / d:5.2f}x  (target <= 1.15x)")
print(f"  TERM=dumb (drawn in memory)       {d * 1000:7.1f} ms  1.00x")
print(f"  bytes to the terminal             {int(sys.argv[2]):7d}     (target <= 65536)")
print(f"  writes to the terminal            {int(sys.argv[3]):7d}     (target: a few hundred;"
      " counted under strace, which slows the run and so adds frames)")
PY
