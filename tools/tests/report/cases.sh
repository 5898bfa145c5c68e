#!/bin/sh
# The report's page in a real browser: what its scripts draw must be what the tool's other
# commands answer for the same trees.
# Usage: cases.sh FENKCONFIG CASE, run from tools/tests; CASE is one of the functions below.
set -u
tool=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/browser.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
variants="--root trees/variants --props trees/variants.props"
example="--root ../../examples/device --props ../../examples/device/device.props"
failed=0

fail() { echo "FAIL: $*" >&2; failed=1; }

# page NAME FRAGMENT OPTION...: writes the report of the options as NAME.html and its DOM,
# opened with #FRAGMENT, as NAME.dom.
page() {
  name=$1 fragment=$2
  shift 2
  env -u ANDROID_PRODUCT_OUT "$tool" "$@" report >"$work/$name.html" || { fail "report $*"; return 1; }
  dom "file://$work/$name.html#$fragment" "$work/$name.dom" || fail "opening $name"
}

# same EXPECTED ACTUAL WHAT
same() { diff -u "$1" "$2" >"$work/diff" || { fail "$3"; cat "$work/diff" >&2; }; }

matrix_csv() { env -u ANDROID_PRODUCT_OUT "$tool" "$@" | tr -d '\r'; }

# Every cell of every variant, in support and attribute views, is what matrix --csv says.
cells_match_matrix() {
  page support "" $variants
  matrix_csv $variants matrix --csv >"$work/expected"
  as_csv "$work/support.dom" >"$work/actual"
  same "$work/expected" "$work/actual" "support cells differ from matrix --csv"
  for attribute in name note; do
    page "$attribute" "attribute=$attribute" $variants
    matrix_csv $variants matrix --csv -a "$attribute" >"$work/expected"
    as_csv "$work/$attribute.dom" >"$work/actual"
    same "$work/expected" "$work/actual" "cells of -a $attribute differ from matrix --csv -a"
  done
  page example "" $example
  matrix_csv $example matrix --csv >"$work/expected"
  as_csv "$work/example.dom" >"$work/actual"
  same "$work/expected" "$work/actual" "example cells differ from matrix --csv"
}

# Side B is a copy of the example tree with one overlay value and one base support changed:
# exactly the cells whose support or max_fps the two sides' matrices answer differently are
# marked, and counted.
comparison_marks_changes() {
  cp -r ../../examples/device "$work/b"
  sed -i 's/^max_fps *= *60/max_fps = 24/' "$work/b/oem/etc/fenk_config.ini"
  printf '\n[wifi_6e]\nfenk-support = 0\n' >>"$work/b/vendor/etc/fenk_config_pro.ini"
  b="--root $work/b --props ../../examples/device/device.props"
  page compare "" $example --to-root "$work/b"
  for view in "" "-a max_fps"; do
    matrix_csv $example matrix --csv $view >"$work/a.csv"
    matrix_csv $b matrix --csv $view >"$work/b.csv"
    paste -d'\n' "$work/a.csv" "$work/b.csv"
  done | awk -F, '
    NR % 2 == 1 { split($0, a, ","); next }
    $1 != "feature" { for (i = 2; i <= NF; i++) if (a[i] != $i) print $1 "\t" i - 1 }' |
    sort -u >"$work/expected"
  cells "$work/compare.dom" | awk -F'\t' '$4 ~ /differs/ { print $1 "\t" $2 }' | sort >"$work/actual"
  [ -s "$work/expected" ] || fail "the changed copy changes no answer"
  same "$work/expected" "$work/actual" "marked cells are not the changed ones"
  count=$(wc -l <"$work/expected")
  grep -Eq "; $count cells? differs? from side B\." "$work/compare.dom" || fail "the count is not $count"
}

# A SKU that only side B's tree has is a variant of the page, loaded on both sides: the
# columns are side B's variants, a superset of side A's.
comparison_joins_variants() {
  cp -r ../../examples/device "$work/b"
  cp "$work/b/vendor/etc/fenk_config_lite.ini" "$work/b/vendor/etc/fenk_config_max.ini"
  page joined "" $example --to-root "$work/b"
  matrix_csv --root "$work/b" --props ../../examples/device/device.props matrix --csv | head -1 >"$work/expected"
  as_csv "$work/joined.dom" | head -1 >"$work/actual"
  same "$work/expected" "$work/actual" "the columns are not both sides' variants"
}

# The filter keeps the rows whose name holds the text, in any letter case, and only their
# cells; sorting puts the most supported first.
filter_hides_rows() {
  page filtered "filter=UNLOCK" $example
  [ "$(rows "$work/filtered.dom")" = "face_unlock" ] || fail "filter kept $(rows "$work/filtered.dom")"
  [ "$(cells "$work/filtered.dom" | cut -f1 | sort -u)" = "face_unlock" ] || fail "cells of hidden rows drawn"
  page none "filter=nosuch" $example
  [ -z "$(rows "$work/none.dom")$(cells "$work/none.dom")" ] || fail "a filter that matches nothing kept rows"
  page sorted "sort=supported" $example
  [ "$(rows "$work/sorted.dom" | paste -sd' ' -)" = "camera_hdr face_unlock wifi_6e" ] ||
    fail "sorted: $(rows "$work/sorted.dom" | paste -sd' ' -)"
}

# The columns are headed by their variant's values, reading upwards as a spreadsheet's rotated
# heads do, each whole in its head; the numbers and values are those of matrix's legend.
heads_name_variants() {
  page heads "" $example
  env -u ANDROID_PRODUCT_OUT "$tool" $example matrix | sed '/^$/q' | sed '1d; /^$/d' | tr -s ' ' |
    awk '{ n = $1; $1 = ""; sub(/^ /, ""); gsub(/ /, " / "); print n "\t" $0 }' >"$work/expected"
  heads "$work/heads.dom" >"$work/actual"
  same "$work/expected" "$work/actual" "the heads are not the variants"
  measured "$work/heads.html" '
    const heads = [...document.querySelectorAll(".col")];
    document.body.dataset.rotated = heads.length > 0 &&
        heads.every((h) => getComputedStyle(h).writingMode === "vertical-rl");
    document.body.dataset.whole = heads.every((h) => h.scrollHeight <= h.clientHeight + 1);' "$work/heads.measured"
  [ "$(measure "$work/heads.measured" rotated)" = true ] || fail "the heads do not read upwards"
  [ "$(measure "$work/heads.measured" whole)" = true ] || fail "a head does not hold its label"
}

# The variant filter keeps the columns whose variant's name holds its text, in any letter case,
# and only their cells.
variant_filter_hides_columns() {
  for case in "LITE:4 5 6" "region=us:3 6 9" "nosuch:"; do
    needle=${case%%:*} wanted=${case#*:}
    page columns "variants=$needle" $example
    got=$(heads "$work/columns.dom" | cut -f1 | paste -sd' ' -)
    [ "$got" = "$wanted" ] || fail "variants=$needle kept the columns '$got', not '$wanted'"
    got=$(cells "$work/columns.dom" | cut -f2 | sort -un | paste -sd' ' -)
    [ "$got" = "$wanted" ] || fail "variants=$needle drew the cells of the columns '$got'"
  done
}

# In a window 800 pixels wide a build's matrix keeps the width: the detail goes below it, the
# page needs no sideways scrolling, and the columns shown fill what the width holds.
layout_at_800px() {
  (cd "$work" && sh "$here/../make_build_tree.sh" wide 3 5 3 >/dev/null 2>&1) || fail "making the tree"
  env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/wide" report >"$work/wide.html" 2>/dev/null || fail "report"
  WINDOW=800,600
  measured "$work/wide.html" '
    const body = document.getElementById("body"), detail = document.getElementById("detail");
    const W = document.querySelector(".cell").getBoundingClientRect().width;
    document.body.dataset.columns = Math.floor(body.clientWidth / W);
    document.body.dataset.below = detail.getBoundingClientRect().top >= body.getBoundingClientRect().bottom;
    document.body.dataset.width = document.documentElement.scrollWidth;' "$work/wide.measured"
  unset WINDOW
  columns=$(measure "$work/wide.measured" columns)
  [ "${columns:-0}" -ge 24 ] || fail "800 pixels show ${columns:-no} columns"
  [ "$(measure "$work/wide.measured" below)" = true ] || fail "the detail is not below the matrix"
  [ "$(measure "$work/wide.measured" width)" -le 800 ] || fail "the page is wider than the window"
}

# The key shows each state in the colours of its cells.
key_shows_cell_colours() {
  page colours "" $example
  measured "$work/colours.html" '
    const look = (q, what) => getComputedStyle(document.querySelector(q))[what];
    document.body.dataset.same = [
      look("#key .supported", "backgroundColor") === look(".cell[data-state=supported]", "backgroundColor"),
      look("#key .unsupported", "backgroundColor") === look(".cell[data-state=unsupported]", "backgroundColor"),
      look("#key .absent", "color") === look(".cell[data-state=absent]", "color"),
      look("#key .supported", "backgroundColor") !== look("#key .unsupported", "backgroundColor"),
    ].join(" ");' "$work/colours.measured"
  [ "$(measure "$work/colours.measured" same)" = "true true true true" ] ||
    fail "the key's colours are not the cells': $(measure "$work/colours.measured" same)"
}

# The chosen cell tells the deciding layer, its file in the tree and each attribute with
# its value and layer, as explain does for the same variant; and its finding.
cell_tells_origin() {
  page origin "cell=face_unlock:9" $example
  sed 's/<\/tr>/\n/g; s/<[^>]*>/ /g' "$work/origin.dom" | tr -s ' ' >"$work/detail"
  for line in "decided by xgm" "file /product/etc/xgm/us/feature_config/fenk_config.ini" \
              "in the tree ../../examples/device/product/etc/xgm/us/feature_config/fenk_config.ini"; do
    grep -qF " $line " "$work/detail" || fail "detail lacks '$line'"
  done
  env -u ANDROID_PRODUCT_OUT "$tool" $example --prop ro.boot.vendor.fenk.feature_sku=pro \
    --prop ro.product.country.region=us explain face_unlock |
    sed -n '/^  attribute /,$p' | tail -n +2 | tr -s ' ' >"$work/explained"
  [ -s "$work/explained" ] || fail "explain gave no attributes"
  while read -r line; do
    grep -qF " $line " "$work/detail" || fail "detail lacks explain's '$line'"
  done <"$work/explained"
  grep -qF "[ro.vendor.face_unlock:min_api]: [31] published by base; the store answers [33] (from xgm)" \
    "$work/detail" || fail "detail lacks the finding"
}

# Names and values that are markup, script or line separators stay text: the page keeps its
# two scripts and its title, and shows them as they are.
hostile_data_stays_text() {
  mkdir -p "$work/h/vendor/etc"
  printf '[x</script><b id=injected>]\nnote = </script><script>document.title="owned"</script>\342\200\250\342\200\251&amp;\n' \
    >"$work/h/vendor/etc/fenk_config.ini"
  page hostile "attribute=note" --root "$work/h"
  [ "$(grep -o '<script' "$work/hostile.dom" | wc -l)" -eq 2 ] || fail "a script or markup was injected"
  grep -q 'id="injected"' "$work/hostile.dom" && fail "markup was injected"
  LC_ALL=C grep -q "$(printf '\342\200[\250\251]')" "$work/hostile.html" && fail "a line separator is raw in the page"
  grep -q '<title>fenkconfig report</title>' "$work/hostile.dom" || fail "a script ran"
  cells "$work/hostile.dom" | grep -qF 'x&lt;/script&gt;&lt;b id=injected&gt;' || fail "the name is not shown"
  cells "$work/hostile.dom" | grep -qF '&lt;/script&gt;&lt;script&gt;document.title="owned"&lt;/script&gt;' ||
    fail "the value is not shown"
}

# Terminal controls in names and values are shown escaped as the text commands write them, and
# no text of the page holds one raw: a right-to-left override would turn it around.
controls_shown_escaped() {
  mkdir -p "$work/c/vendor/etc"
  printf '[rtl\342\200\256cba]\nnote = \302\23331m\342\200\256exe\n' >"$work/c/vendor/etc/fenk_config.ini"
  printf '[x]\n' >"$work/c/vendor/etc/fenk_config_s$(printf '\342\200\256').ini"
  env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/c" report |
    sed 's/<details id="legend">/<details id="legend" open>/' >"$work/c.html" || fail "report"
  dom "file://$work/c.html#attribute=note&cell=rtl%E2%80%AEcba:1" "$work/c.dom" || fail "opening the page"
  sed 's/<[^>]*>/\n/g' "$work/c.dom" >"$work/c.text"
  LC_ALL=C grep -aEq "$(printf '\302[\200-\237]|\342\200[\216\217\252-\256]|\342\201[\246-\251]')" "$work/c.text" &&
    fail "a control is in the page's text raw"
  for text in 'rtl\u202ecba' '\u009b31m\u202eexe' 'rtl\u202ecba in variant 1' 's\u202e'; do
    grep -qxF "$text" "$work/c.text" || fail "$text is not shown"
  done
}

# Opened, as a user would open them, the legend numbers the variants as matrix does and the
# findings are check's, by cause.
legend_and_findings_listed() {
  env -u ANDROID_PRODUCT_OUT "$tool" $example report |
    sed 's/<details id="legend">/<details id="legend" open>/; s/<details id="findings">/<details id="findings" open>/' \
    >"$work/open.html"
  dom "file://$work/open.html" "$work/open.dom" || fail "opening the page"
  env -u ANDROID_PRODUCT_OUT "$tool" $example matrix | sed '/^$/q' | sed '1d; /^$/d' | tr -s ' ' >"$work/expected"
  grep -o '<details id="legend".*' "$work/open.dom" | sed 's/<\/details>.*//; s/<\/tr>/\n/g' |
    sed 's/<[^>]*>/ /g' | tr -s ' ' | sed 's/^ //; s/ $//' | sed '1d; /^$/d' >"$work/actual"
  same "$work/expected" "$work/actual" "the legend is not matrix's"
  # By cause, each with the variants it was found in, as check prints them.
  env -u ANDROID_PRODUCT_OUT "$tool" $example check | sed '$d' >"$work/expected"
  grep -o '<details id="findings".*' "$work/open.dom" | sed 's/<\/details>.*//' |
    sed 's/<li class="cause"><div class="mono">/\n/g; s/<div class="hint">/\n  /g; s/<li class="mono"[^>]*>/\n    /g' |
    sed 's/<[^>]*>//g' | sed '1d' >"$work/actual"
  [ -s "$work/expected" ] || fail "check found nothing"
  same "$work/expected" "$work/actual" "the findings are not check's"
}

# -o writes the page that standard output would get; a file it cannot write is an error
# that names it, and nothing is written to standard output. -o - is standard output, which
# without -o cannot be a terminal.
output_file() {
  env -u ANDROID_PRODUCT_OUT "$tool" $example report >"$work/stdout.html" || fail "report"
  env -u ANDROID_PRODUCT_OUT "$tool" $example report -o "$work/page.html" >"$work/out" || fail "report -o"
  cmp -s "$work/stdout.html" "$work/page.html" || fail "-o wrote another page"
  [ -s "$work/out" ] && fail "-o also wrote to standard output"
  env -u ANDROID_PRODUCT_OUT "$tool" $example report -o "$work" >"$work/out" 2>"$work/err"
  [ $? -eq 2 ] || fail "a directory as -o is not exit status 2"
  grep -q "^fenkconfig: cannot write $work: " "$work/err" || fail "the error does not name the file"
  [ -s "$work/out" ] && fail "a failed -o wrote to standard output"
  # - is standard output, not a file of that name.
  device=$(cd ../../examples/device && pwd)
  (cd "$work" && env -u ANDROID_PRODUCT_OUT "$tool" --root "$device" --props "$device/device.props" report \
    >"$work/stdout.html" && env -u ANDROID_PRODUCT_OUT "$tool" --root "$device" --props "$device/device.props" \
    report -o - >"$work/dash.html") || fail "report -o -"
  [ -e "$work/-" ] && fail "-o - wrote a file named -"
  cmp -s "$work/stdout.html" "$work/dash.html" || fail "-o - wrote another page"
  # On a terminal the page is not poured out without -o; with -o - it is. Run in the work folder,
  # so that a "-" written by mistake lands there.
  terminal="--root $device --props $device/device.props"
  (cd "$work" && script -qec "'$tool' $terminal report; echo \"exit \$?\"" /dev/null </dev/null >"$work/tty" 2>&1)
  grep -q "^fenkconfig: report writes an HTML page, which a terminal cannot show: give -o FILE, or -o - to write it here anyway" "$work/tty" ||
    fail "no refusal on a terminal: $(head -c 300 "$work/tty")"
  grep -q "^exit 2" "$work/tty" || fail "the refusal is not exit status 2"
  grep -q "<html" "$work/tty" && fail "the page was written to the terminal"
  (cd "$work" && script -qec "'$tool' $terminal report -o -" /dev/null </dev/null >"$work/tty" 2>&1)
  grep -q "<html" "$work/tty" || fail "-o - on a terminal wrote no page"
}

"$2"
exit $failed
