#!/bin/sh
# Checks that two builds of fenkconfig print the same on the benchmarks' trees: for every output
# form of matrix, check, report and diff, the same standard output (or -o file), standard error
# and exit status. For a change meant to be faster and nothing else.
# Usage: same_outputs.sh FENKCONFIG_A FENKCONFIG_B
set -eu
a=$1 b=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

differ=0
# compare TREE FORM...: runs the form with each build on the tree (side B is TREE-b).
compare() {
  tree=$1
  shift
  for side in a b; do
    tool=$a
    [ "$side" = b ] && tool=$b
    status=0
    env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/$tree" "$@" >"$work/out-$side" 2>"$work/err-$side" || status=$?
    echo "$status" >"$work/status-$side"
    if [ -f "$work/page.html" ]; then mv "$work/page.html" "$work/out-$side"; fi
  done
  for part in out err status; do
    cmp -s "$work/$part-a" "$work/$part-b" && continue
    echo "differs: $tree $* ($part)" | sed "s|$work/||g"
    differ=1
  done
}

for shape in "1705x100 30 5 10 22" "1705x300 30 5 10 122" "1705x1000 30 5 10 472" "5000x1000 99 5 9 438"; do
  # The shape is five words.
  # shellcheck disable=SC2086
  set -- $shape
  sh "$here/../tools/tests/make_build_tree.sh" "$work/$1" "$2" "$3" "$4" "$5"
  cp -r "$work/$1" "$work/$1-b"
  sed -i 's/^fenk-support = 0$/fenk-support = 1/' "$work/$1-b/oem/oem2/etc/fenk_config.ini"
  while read -r form; do
    # The form is several words.
    # shellcheck disable=SC2086
    compare "$1" $form
  done <<FORMS
matrix
matrix --csv
matrix --json
matrix -a level
matrix -a name --csv
matrix --json -a name
matrix audio_1 zygote_feature nosuch
matrix --json -a mode zygote_feature camera_1 nosuch
matrix -a nosuch
check
check --sarif
report -o $work/page.html
--to-root $work/$1-b report -o $work/page.html
--to-root $work/$1-b diff
FORMS
  echo "compared: $1"
  rm -rf "${work:?}/$1" "$work/$1-b"
done
exit $differ
