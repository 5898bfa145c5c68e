#!/bin/sh
# The parent process at build scale: a tree of 5,000 variants (99 SKUs, 5 all-in-one OEMs and 9
# regions, with the empty SKU and region: 100 x 5 x 10) and 1,000 features, every output form of
# matrix, check and report (alone and compared with a copy in which one OEM changes), and diff
# against that copy, at the default -j. Prints one table row per form: the run's time, what the
# parent process alone used (its CPU time, that as a share of the run's time, its peak memory),
# and the output's size.
# Usage: parent.sh FENKCONFIG BENCHDIR; BENCHDIR holds fenk_parent_usage.
set -eu
tool=$1 bench=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/../tools/tests/make_build_tree.sh" "$work/a" 99 5 9 438
cp -r "$work/a" "$work/b"
sed -i 's/^fenk-support = 0$/fenk-support = 1/' "$work/b/oem/oem2/etc/fenk_config.ini"

echo "| 5,000 variants x 1,000 features | time | parent CPU | share of the time | parent peak | output |"
echo "|---|---|---|---|---|---|"
while read -r form; do
  # The form is several words.
  # shellcheck disable=SC2086
  env -u ANDROID_PRODUCT_OUT "$bench/fenk_parent_usage" "$work/usage" "$tool" --root "$work/a" $form \
    >"$work/out" 2>/dev/null || true
  read -r took cpu peak <"$work/usage"
  size=$(wc -c <"$work/out")
  [ -s "$work/page.html" ] && size=$(wc -c <"$work/page.html") && rm "$work/page.html"
  printf '| %s | %s ms | %s ms | %s %% | %s MB | %s MB |\n' "$(echo "$form" | sed "s|$work/||g")" "$took" "$cpu" \
    "$(awk -v a="$cpu" -v b="$took" 'BEGIN { printf "%.1f", 100 * a / b }')" $((peak / 1024)) $((size / 1048576))
done <<FORMS
matrix
matrix --csv
matrix --json
matrix -a level
matrix --csv -a level
matrix --json -a level
check
check --sarif
report -o $work/page.html
--to-root $work/b report -o $work/page.html
--to-root $work/b diff
FORMS
