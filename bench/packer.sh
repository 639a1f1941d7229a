#!/bin/sh
# SPDX-License-Identifier: MIT
# bench/packer.sh [BUILD_DIR]: VUP, the packer, with no terminal.
#
# 1. Exact packing of 64 MiB of levels against NORMIFY on the same file in
#    the same hyperfine run (target: vup at most 1.3 times normify), for two
#    inputs: NORMIFY's levels of examples/speech.raw repeated up to 64 MiB
#    (speech-like: few escapes) and NORMIFY's levels of 64 MiB of random
#    bytes (the worst case: most samples escape); and the share of the
#    speech run that the input digest of both passes takes, from the kernel
#    bench's time per byte (target: at most 9%).
# 2. Tolerance packing of the 64 MiB of speech and of the 64 MiB of random
#    levels at every tolerance 1 to 8, medians of 3 runs, each against the
#    exact run of the same input in step 1, and the median of those ratios
#    over the tolerances for each input (target: at most 5 times as long);
#    and of the speech example (29 KB), medians of 10 runs (target: under
#    0.1 s).
# 3. Sizes and times at tolerances 0, 1, 2 and 4 on the speech example and on
#    the 64 MiB of speech (the times of step 2 there), each file checked
#    through UNVUP; printed, not judged.
# 4. Peak resident memory on the speech example and on 64 MiB, exact and at
#    tolerance 4 (target: under 16 MiB, the same whatever the size).
# Files go to a temporary directory (under /dev/shm when it exists) so that
# disk speed does not count. Needs hyperfine, python3, jq and /usr/bin/time.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
build=$(bench_build "${1:-build}")
vup="$build/programs/vup/vup"
normify="$build/programs/normify/normify"
unvup="$build/programs/unvup/unvup"
need_built bench/packer.sh "$vup" "$normify" "$unvup"
need_tools bench/packer.sh hyperfine python3 jq /usr/bin/time

bench_workdir packer-bench
# hyperfine's results, which median reads, sit with the runs' files.
json=$work
export TERM=dumb

speech="$work/speech.smp"
speech_levels "$speech"
large="$work/speech64.smp"
repeat_to "$speech" 67108864 "$large"
random="$work/random64.smp"
random_levels 67108864 "$random"

# Every run writes a fresh output: the one before is removed first (not timed).
for input in speech64 random64; do
  hyperfine -N --warmup 2 --runs 15 --style none --export-json "$work/$input.json" \
    --prepare "rm -f $work/out.smp $work/out.vup" \
    -n normify "$normify $work/$input.smp $work/out.smp" \
    -n vup "$vup $work/$input.smp $work/out.vup" > /dev/null
done

# Every tolerance on each speech file; the outputs and screens of the large
# file's runs are kept for the sizes below.
for t in 1 2 3 4 5 6 7 8; do
  hyperfine -N --runs 3 --style none --export-json "$work/large$t.json" \
    --output "$work/screen$t" --prepare "rm -f $work/t$t.vup" \
    -n vup "$vup --tolerance $t $large $work/t$t.vup" > /dev/null
  hyperfine -N --runs 3 --style none --export-json "$work/random$t.json" \
    --prepare "rm -f $work/r$t.vup" -n vup "$vup --tolerance $t $random $work/r$t.vup" > /dev/null
  hyperfine -N --warmup 2 --runs 10 --style none --export-json "$work/small$t.json" \
    --prepare "rm -f $work/s.vup" -n vup "$vup --tolerance $t $speech $work/s.vup" > /dev/null
done

# A packed file expanded again and compared (exact) or checked within the
# tolerance: "NAME TOLERANCE INPUT OUTPUT SECONDS LARGEST RMS".
record() {  # record NAME FILE TOLERANCE PACKED SCREEN SECONDS
  "$unvup" "$4" "$work/t.smp" > /dev/null
  python3 - "$2" "$work/t.smp" "$3" <<'PY'
import sys
a, b, t = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3])
assert len(a) == len(b) and a[0] == b[0], "length or first byte differs"
assert max((abs(x - y) for x, y in zip(a[1:], b[1:])), default=0) <= t, "beyond the tolerance"
PY
  line=$(grep ' -> ' "$5" | tail -1)
  echo "$1 $3 $(wc -c < "$2") $(wc -c < "$4") $6" \
    "$(echo "$line" | sed 's/.*largest error \([0-9]*\), RMS error \([0-9.]*\).*/\1 \2/')"
}
measure() {  # measure NAME FILE TOLERANCE: one timed run, recorded
  /usr/bin/time -f %e -o "$work/time" "$vup" --tolerance "$3" "$2" "$work/t.vup" > "$work/screen"
  record "$1" "$2" "$3" "$work/t.vup" "$work/screen" "$(cat "$work/time")"
}
: > "$work/sizes"
for t in 0 1 2 4; do measure speech "$speech" $t >> "$work/sizes"; done
measure speech64 "$large" 0 >> "$work/sizes"
for t in 1 2 4; do
  record speech64 "$large" $t "$work/t$t.vup" "$work/screen$t" "$(median "large$t")" \
    >> "$work/sizes"
done

rss_small=$(peak_rss "$vup" "$speech" "$work/r.vup")
rss_large=$(peak_rss "$vup" "$large" "$work/r.vup")
rss_small4=$(peak_rss "$vup" --tolerance 4 "$speech" "$work/r.vup")
rss_large4=$(peak_rss "$vup" --tolerance 4 "$large" "$work/r.vup")

# The chosen path's digest in ns per byte, from the kernel bench.
cmake --build "$build" --target kernels_bench > /dev/null
digest_ns=$("$build/bench/kernels_bench" | awk '/^vup digest,/ && /chosen/ { print $(NF - 1) }')

python3 - "$work" "$rss_small" "$rss_large" "$rss_small4" "$rss_large4" "${digest_ns:-0}" <<'PY'
import json, statistics, sys
work = sys.argv[1]
print("vup benchmark, whole processes, no terminal (medians)")
print()
print(f"{'exact packing, 64 MiB of levels':38} {'normify':>9} {'vup':>9}  vup/normify")
for name, label in (("speech64", "speech levels repeated"), ("random64", "random levels")):
    runs = {r["command"]: r for r in json.load(open(f"{work}/{name}.json"))["results"]}
    n, v = runs["normify"]["median"], runs["vup"]["median"]
    print(f"  {label:36} {n * 1000:6.1f} ms {v * 1000:6.1f} ms  {v / n:5.2f}x (target <= 1.30x)")
digest = float(sys.argv[6])
if digest > 0:
    # Both passes digest the whole input: 2 x 64 MiB.
    runs = {r["command"]: r for r in json.load(open(f"{work}/speech64.json"))["results"]}
    share = digest * 2 * 67108864 / 1e9 / runs["vup"]["median"]
    print(f"  input digest, both passes          {share * 100:5.1f}% of exact packing"
          f" (target <= 9%, half of the 18% it cost before)")
print()
def exact_of(name):
    runs = {r["command"]: r for r in json.load(open(f"{work}/{name}.json"))["results"]}
    return runs["vup"]["median"]
def median_of(name):
    return json.load(open(f"{work}/{name}.json"))["results"][0]["median"]
exact_speech, exact_random = exact_of("speech64"), exact_of("random64")
print(f"{'tolerance packing (medians)':20} {'64 MiB of speech':>16} {'of exact':>8}"
      f" {'64 MiB random':>14} {'of exact':>8}  {'speech (29 KB)':>14}")
speech_ratios, random_ratios = [], []
for t in range(1, 9):
    large, noise, small = median_of(f"large{t}"), median_of(f"random{t}"), median_of(f"small{t}")
    speech_ratios.append(large / exact_speech)
    random_ratios.append(noise / exact_random)
    print(f"  N = {t:<14} {large:14.2f} s {speech_ratios[-1]:7.1f}x {noise:12.2f} s"
          f" {random_ratios[-1]:7.1f}x  {small * 1000:9.1f} ms (target under 0.1 s)")
for label, ratios in (("speech", speech_ratios), ("random levels", random_ratios)):
    print(f"  median over N = 1 to 8, {label:14} {statistics.median(ratios):5.1f}x of exact"
          f" (target <= 5x)")
print()
print(f"{'tolerance runs':18} {'N':>2} {'input':>9} {'output':>9} {'of exact':>8} {'seconds':>8} {'largest':>7} {'RMS':>5}")
exact = {}
for line in open(f"{work}/sizes"):
    name, t, size_in, size_out, seconds, largest, rms = line.split()
    if t == "0":
        exact[name] = int(size_out)
    share = 100 * int(size_out) / exact[name]
    print(f"  {name:16} {t:>2} {int(size_in):9d} {int(size_out):9d} {share:7.1f}% {float(seconds):8.2f} {largest:>7} {rms:>5}")
print()
print("peak RSS (KiB)      speech (29 KB)   64 MiB   (target < 16384, the same)")
print(f"  exact             {sys.argv[2]:>10}  {sys.argv[3]:>8}")
print(f"  tolerance 4       {sys.argv[4]:>10}  {sys.argv[5]:>8}")
PY
