# SPDX-License-Identifier: MIT
# Shared by the bench scripts (sourced, not run): the build they time, the
# programs and tools they need, where their data lives, the inputs several of
# them make, and hyperfine runs whose medians and ratios they print. Expects
# $root (the checkout) to be set by the script; median and side_by_side read
# hyperfine's results from $json, and speech_levels and random_levels run
# $normify.

# bench_build DIR: DIR made absolute, a relative one taken from the checkout,
# so that it still holds after the script changes folder.
bench_build() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$root/$1" ;;
  esac
}

# need_built SCRIPT PATH...: ends SCRIPT unless every PATH is an executable.
need_built() {
  need_script=$1
  shift
  for need_path in "$@"; do
    [ -x "$need_path" ] || { echo "$need_script: $need_path is not built" >&2; exit 1; }
  done
}

# need_tools SCRIPT TOOL...: ends SCRIPT unless every TOOL can be run.
need_tools() {
  need_script=$1
  shift
  for need_tool in "$@"; do
    command -v "$need_tool" > /dev/null || { echo "$need_script needs $need_tool" >&2; exit 1; }
  done
}

# bench_workdir NAME: sets $work to a new folder NAME.XXXXXX, removed when
# the script exits, on tmpfs (/dev/shm) when the system has one so that disk
# speed does not count; else under /tmp. It sets $work itself rather than
# printing it: the removal must be trapped by the script's own shell, not by
# the subshell of a command substitution.
bench_workdir() {
  work_base=/tmp
  [ -d /dev/shm ] && [ -w /dev/shm ] && work_base=/dev/shm
  work=$(mktemp -d "$work_base/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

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

# speech_levels OUT: NORMIFY's levels of examples/speech.raw (signed bytes).
speech_levels() {
  "$normify" -q "$root/examples/speech.raw" "$1" signed
}

# repeat_to FILE SIZE OUT: FILE again and again, cut to SIZE bytes. OUT
# doubles until it is long enough (a few dozen appends for 64 MiB of a 29 KB
# file, not thousands); each append is a prefix of OUT, which is FILE
# repeated, so the bytes are those of FILE appended whole each time. OUT never
# grows past SIZE.
repeat_to() {
  [ -s "$1" ] || { echo "repeat_to: $1 is empty" >&2; return 1; }
  cp "$1" "$3"
  repeat_have=$(wc -c < "$3")
  while [ "$repeat_have" -lt "$2" ]; do
    repeat_more=$repeat_have
    [ $((repeat_have + repeat_more)) -le "$2" ] || repeat_more=$(($2 - repeat_have))
    head -c "$repeat_more" "$3" > "$3.part"
    cat "$3.part" >> "$3"
    repeat_have=$((repeat_have + repeat_more))
  done
  rm -f "$3.part"
  truncate -s "$2" "$3"
}

# random_levels SIZE OUT: NORMIFY's levels of SIZE random bytes (the worst
# case for packing: most samples escape).
random_levels() {
  head -c "$1" /dev/urandom > "$2.raw"
  "$normify" "$2.raw" "$2" > /dev/null
  rm -f "$2.raw"
}
