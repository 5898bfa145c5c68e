#!/bin/sh
# matrix and check at build scale: trees of 1,705 variants (30 SKUs, 5 all-in-one OEMs and 10
# regions, with the empty SKU and region: 31 x 5 x 11) and 100, 300 and 1,000 features, each
# variant's store in a child of its own. Times each command with -j 1, -j 8 and the default (one
# job per CPU the process may use), the median of RUNS (default 1), and prints one table row per
# run: the time, how many times faster than -j 1, and for matrix the library's own work for the
# same variants in-process with as many processes (fenk_variants_floor) and the time against it;
# then what the parent process alone used in the median run: its CPU time and its peak memory.
# Fails when the outputs of the job counts differ.
# Usage: variants.sh FENKCONFIG BENCHDIR [RUNS]; BENCHDIR holds fenk_parent_usage and
# fenk_variants_floor.
set -eu
tool=$1 bench=$2 runs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ms() { echo $(( $(date +%s%N) / 1000000 )); }
# median: of lines "MS ...", the line whose first field is the median.
median() { sort -n | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
# time_of COMMAND JOBS: "MS CPU_MS PEAK_KB" of the median run; the output in $work/COMMAND-JOBS.
time_of() {
  option="-j $2"
  [ "$2" = default ] && option=
  : >"$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    # The option is two words or none.
    # shellcheck disable=SC2086
    env -u ANDROID_PRODUCT_OUT "$bench/fenk_parent_usage" "$work/usage" "$tool" --root "$work/tree" $option "$1" \
      >"$work/$1-$2" 2>/dev/null || true
    cat "$work/usage" >>"$work/times"
    i=$((i + 1))
  done
  median <"$work/times"
}
# floor_of JOBS: the median milliseconds of the library's own work for every variant.
floor_of() {
  jobs=$1
  [ "$jobs" = default ] && jobs=$(nproc)
  : >"$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(ms)
    # The tool's children log nothing at the default verbosity; nor does the floor, nor do its
    # notes on the tree.
    ANDROID_LOG_TAGS='*:s' "$bench/fenk_variants_floor" "$work/tree" "$jobs" <"$work/variants" >"$work/floor" \
      2>/dev/null
    echo $(( $(ms) - start )) >>"$work/times"
    i=$((i + 1))
  done
  median <"$work/times"
}

cpus=$(nproc)
echo "| 1,705 variants | -j | time | faster than -j 1 | floor | x floor | parent CPU | parent peak |"
echo "|---|---|---|---|---|---|---|---|"
for features in 100 300 1000; do
  # Each SKU file holds PER_KIND camera and PER_KIND audio features, beside 56 others.
  sh "$here/../tools/tests/make_build_tree.sh" "$work/tree" 30 5 10 $(( (features - 56) / 2 ))
  env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/tree" matrix --csv 2>/dev/null |
    head -1 | tr -d '\r' | tr ',' '\n' | tail -n +2 >"$work/variants"
  for command in matrix check; do
    for jobs in 1 8 default; do
      # Three numbers, one a word.
      # shellcheck disable=SC2046
      set -- $(time_of "$command" "$jobs")
      took=$1 cpu=$2 peak=$3
      [ "$jobs" = 1 ] && one=$took
      [ "$jobs" = 1 ] || cmp -s "$work/$command-1" "$work/$command-$jobs" ||
        { echo "$command: -j $jobs differs from -j 1" >&2; exit 1; }
      floor=- against=-
      if [ "$command" = matrix ]; then
        floor=$(floor_of "$jobs")
        against=$(ratio "$took" "$floor")
        floor="$floor ms"
      fi
      shown=$jobs
      [ "$jobs" = default ] && shown="default ($cpus)"
      echo "| $command, $features features | $shown | $took ms | $(ratio "$one" "$took") | $floor | $against |" \
           "$cpu ms | $(( peak / 1024 )) MB |"
    done
  done
done
