#!/bin/sh
# The variant limit's edge: 100 SKUs with the empty one and 1,000 regions with the empty one make
# exactly the 100,000 variants that one run loads, and values lists them; one SKU more is over.
# Usage: variant_limit_edge.sh TOOL
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir -p vendor/etc || exit 1
awk 'BEGIN {
  for (i = 1; i < 100; i++) { f = sprintf("vendor/etc/fenk_config_s%d.ini", i); printf "" > f; close(f) }
  for (i = 1; i < 1000; i++) print "regions/r" i "/feature_config"
}' | xargs mkdir -p || exit 1
for region in regions/*/feature_config; do : >"$region/fenk_config.ini"; done
xgm="--prop ro.fenk.xgm.activate=1 --prop ro.xgm.config.regiondir=/regions/"
# shellcheck disable=SC2086
"$tool" --root . $xgm values >listed 2>errors || { echo "values failed at 100,000 variants:"; cat errors; exit 1; }
count=$(wc -l <listed)
[ "$count" -eq 1100 ] || { echo "values listed $count values, expected 100 SKUs and 1,000 regions"; exit 1; }
: >vendor/etc/fenk_config_s100.ini
# shellcheck disable=SC2086
"$tool" --root . $xgm values >/dev/null 2>errors
status=$?
over="fenkconfig: 101 SKUs with the empty one and 1,000 regions with the empty one make 101,000 variants, more than the 100,000 that one run loads"
if [ "$status" -ne 2 ] || [ "$(cat errors)" != "$over" ]; then
  echo "one SKU over the limit gave status $status:"
  cat errors
  exit 1
fi
