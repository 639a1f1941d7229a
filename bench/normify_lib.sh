# SPDX-License-Identifier: MIT
# Shared by bench/normify.sh and bench/normify_audio.sh (sourced, not run):
# where their data lives, and hyperfine runs whose medians and ratios they
# print. Expects $root (the checkout) and $json (a folder for hyperfine's
# results) to be set by the script.

# bench_data_dir NAME: a folder for NAME's inputs and outputs, on tmpfs
# (/dev/shm) when the system has one, so that the figures are the tool's and
# not the disk's; else under bench/out.
bench_data_dir() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    echo "/dev/shm/bench-$(id -u)/$1"
  else
    echo "$root/bench/out/$1"
  fi
}

median() {  # median NAME [INDEX]: seconds, of the INDEX-th command (0)
  jq -r ".results[${2:-0}].median" "$json/$1.json"
}

# side_by_side NAME ROUNDS RUNS PREPARE COMMAND_A COMMAND_B: hyperfine runs A
# and B one after the other, ROUNDS times over, so that a load that comes and
# goes on the machine meets both alike. Writes $json/NAME.a and NAME.b (the
# median of the rounds' medians, in seconds) and NAME.ratio (the median of
# the rounds' A/B).
side_by_side() {
  name=$1 rounds=$2 runs=$3 prepare=$4 a=$5 b=$6
  : > "$json/$name.rounds"
  round=1
  while [ "$round" -le "$rounds" ]; do
    # hyperfine's warnings of outliers go to a file; a failure shows it.
    hyperfine --style none -N --warmup 3 --runs "$runs" --prepare "$prepare" \
      --export-json "$json/$name.json" "$a" "$b" > /dev/null 2> "$json/$name.err" ||
      { cat "$json/$name.err" >&2; return 1; }
    echo "$(median "$name" 0) $(median "$name" 1)" >> "$json/$name.rounds"
    round=$((round + 1))
  done
  middle() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  awk '{ print $1 }' "$json/$name.rounds" | middle > "$json/$name.a"
  awk '{ print $2 }' "$json/$name.rounds" | middle > "$json/$name.b"
  awk '{ print $1 / $2 }' "$json/$name.rounds" | middle > "$json/$name.ratio"
}

# peak_rss ARGS...: the peak resident memory of one run, in KiB.
peak_rss() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}
