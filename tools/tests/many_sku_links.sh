#!/bin/sh
# 65,000 SKU files, all hard links to one empty file: values lists every one (the work grows
# with the SKUs, not with their square; the test's timeout stops a run that would not end).
# Usage: many_sku_links.sh TOOL
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vendor/etc" && cd "$work/vendor/etc" || exit 1
: >fenk_config_0.ini
# ext4 gives one file at most 65,000 names.
perl -e 'for (1 .. 64999) { link "fenk_config_0.ini", "fenk_config_$_.ini" or die "$!\n" }' || exit 1
cd "$work" || exit 1
"$tool" --root . values >"$work/values" || { echo "values failed"; exit 1; }
count=$(grep -c '^ro.boot.vendor.fenk.feature_sku=' "$work/values")
[ "$count" -eq 65001 ] || { echo "values listed $count SKUs, expected 65,000 and the empty one"; exit 1; }
