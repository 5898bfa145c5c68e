#!/bin/sh
# The report's page at build scale: makes a tree of 1,705 variants (30 SKUs, 5 all-in-one OEMs,
# 10 regions) and 300 features, writes its report, alone and compared with a copy in which one
# OEM changes, and opens each page in headless chromium. Prints one table row per page: its
# size, the time the tool took to write it (one run, every CPU) and the time it takes to open
# (the screenshot of the page less that of an empty page, the median of RUNS, default 1).
# Fails when a page does not draw its matrix.
# Usage: report_page.sh FENKCONFIG [RUNS]
set -eu
tool=$1 runs=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/tests/report/browser.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sh "$here/../tools/tests/make_build_tree.sh" "$work/a" 30 5 10 122
cp -r "$work/a" "$work/b"
sed -i 's/^fenk-support = 0$/fenk-support = 1/' "$work/b/oem/oem2/etc/fenk_config.ini"
ms() { echo $(( $(date +%s%N) / 1000000 )); }
start=$(ms)
env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/a" report -o "$work/alone.html" 2>/dev/null
written_alone=$(( $(ms) - start ))
start=$(ms)
env -u ANDROID_PRODUCT_OUT "$tool" --root "$work/a" --to-root "$work/b" report -o "$work/compared.html" 2>/dev/null
written_compared=$(( $(ms) - start ))
echo '<!DOCTYPE html><title>empty</title>' >"$work/empty.html"

# shot PAGE: the milliseconds chromium takes to open PAGE and paint it.
shot() {
  begin=$(ms)
  screenshot "file://$1" "$work/shot.png"
  echo $(( $(ms) - begin ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| page | size | written in | opens in |"
echo "|---|---|---|---|"
for page in alone compared; do
  dom "file://$work/$page.html" "$work/$page.dom"
  grep -q '<p id="summary">1705 variants × 300 features;' "$work/$page.dom" || {
    echo "the $page page does not hold 1705 variants x 300 features" >&2; exit 1; }
  [ "$(cells "$work/$page.dom" | wc -l)" -gt 100 ] || { echo "the $page page drew no matrix" >&2; exit 1; }
  i=0
  : >"$work/times"
  while [ $i -lt "$runs" ]; do
    empty=$(shot "$work/empty.html")
    echo $(( $(shot "$work/$page.html") - empty )) >>"$work/times"
    i=$((i + 1))
  done
  size=$(wc -c <"$work/$page.html")
  written=$written_alone
  [ "$page" = alone ] || written=$written_compared
  printf '| 1,705 variants x 300 features, %s | %s KB | %s ms | %s ms |\n' \
    "$([ $page = alone ] && echo one tree || echo compared with side B)" $((size / 1024)) \
    "$written" "$(median <"$work/times")"
done
