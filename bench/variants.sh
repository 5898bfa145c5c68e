#!/bin/sh
# matrix and check at build scale: a tree of 1,705 variants (30 SKUs, 5 all-in-one OEMs and 10
# regions, with the empty SKU and region: 31 x 5 x 11), each variant's store in a child of its
# own. Times each command with -j 1, -j 8 and the default (one job per CPU the process may
# use), the median of RUNS (default 1), and prints one table row per run: the time and how
# many times faster than -j 1. Fails when the outputs of the job counts differ.
# Usage: variants.sh FENKCONFIG [RUNS]
set -eu
tool=$1 runs=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/../tools/tests/make_build_tree.sh" "$work/tree" 30 5 10

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# time COMMAND JOBS: the median milliseconds; the output in $work/COMMAND-JOBS.
time_of() {
  option="-j $2"
  [ "$2" = default ] && option=
  : >"$work/times"
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(ms)
    # The option is two words or none.
    # shellcheck disable=SC2086
    env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/tree" $option "$1" >"$work/$1-$2" 2>/dev/null || true
    echo $(( $(ms) - start )) >>"$work/times"
    i=$((i + 1))
  done
  median <"$work/times"
}

cpus=$(nproc)
echo "| 1,705 variants | -j | time | faster than -j 1 |"
echo "|---|---|---|---|"
for command in matrix check; do
  one=$(time_of "$command" 1)
  echo "| $command | 1 | $one ms | 1.0 |"
  for jobs in 8 default; do
    took=$(time_of "$command" "$jobs")
    cmp -s "$work/$command-1" "$work/$command-$jobs" || { echo "$command: -j $jobs differs from -j 1" >&2; exit 1; }
    shown=$jobs
    [ "$jobs" = default ] && shown="default ($cpus)"
    echo "| $command | $shown | $took ms | $(awk -v a="$one" -v b="$took" 'BEGIN { printf "%.1f", a / b }') |"
  done
done
