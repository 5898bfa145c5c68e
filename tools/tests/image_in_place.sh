#!/bin/sh
# A compressed EROFS product image holding 2.3 GB of files (an app of 2.3 GB, all zeros, and the
# region files; 10 MB on disk) answers explain as its folder does, and the run takes out of it
# only what its load reads: strace sees every entry made in the private folder and every byte
# written there.
# Usage: image_in_place.sh TOOL GENERATED
set -u
# shellcheck source=tools/tests/strace_setup.sh
. "$(dirname "$0")/strace_setup.sh"
mkdir -p "$work/dev/product/app/Maps" "$work/tmp"
cp -a imgdev/vendor imgdev/oem "$work/dev/"
for region in eu us jp in br; do
  mkdir -p "$work/dev/product/etc/xgm/$region/feature_config"
  printf '[wifi]\nfenk-support = 0\n[in_%s]\n' "$region" >"$work/dev/product/etc/xgm/$region/feature_config/fenk_config.ini"
done
truncate -s 2300M "$work/dev/product/app/Maps/Maps.apk"
mkfs.erofs --quiet -zlz4 "$work/product.erofs" "$work/dev/product" || exit 1

status=0
"$tool" --props imgdev.props --root "$work/dev" explain >"$work/folder" 2>&1
echo "exit $?" >>"$work/folder"
# LeakSanitizer cannot work under ptrace; the other runs of the sanitizer builds look for leaks.
TMPDIR=$work/tmp ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  strace -ff -y -e trace=mkdirat,symlinkat,linkat,mknodat,write -o "$work/trace" \
  "$tool" --props imgdev.props --image vendor=images/vendor.erofs --image oem=images/oem.erofs \
  --image "product=$work/product.erofs" explain >"$work/image" 2>&1
echo "exit $?" >>"$work/image"
diff -u "$work/folder" "$work/image" || { echo "the image answers otherwise than its folder"; status=1; }
# One file per process, so that no call is cut in two by another's.
cat "$work"/trace.* >"$work/calls"

# Each entry made of a partition, as PARTITION/PATH: the folder of its parent (files/N, N its
# file system in the image file), and its name.
tmp=$work/tmp/fenkconfig-
sed -n -e 's/^[0-9]* *\(mkdirat\|mknodat\)([0-9]*<\([^>]*\)>, "\([^"]*\)".* = 0$/\2\/\3/p' \
  -e 's/^[0-9]* *symlinkat("[^"]*", [0-9]*<\([^>]*\)>, "\([^"]*\)") = 0$/\1\/\2/p' \
  -e 's/^[0-9]* *linkat([^,]*, "[^"]*", [0-9]*<\([^>]*\)>, "\([^"]*\)".* = 0$/\1\/\2/p' "$work/calls" |
  sed -n "s|^${tmp}[^/]*/[0-9]*-\([^/]*\)/files/[0-9]*/|\1/|p" | sort >"$work/made"
sort >"$work/read" <<EOF
oem/etc
oem/etc/fenk_config.ini
product/etc
product/etc/xgm
product/etc/xgm/eu
product/etc/xgm/eu/feature_config
product/etc/xgm/eu/feature_config/fenk_config.ini
vendor/etc
vendor/etc/fenk_config_pro.ini
vendor/etc/oem_overlay.ini
vendor/etc/sku
vendor/etc/sku/pro.ini
EOF
diff -u "$work/read" "$work/made" || { echo "the private folder holds other entries than the load read"; status=1; }
written=$(awk -v tmp="$tmp" '/^write\(/ && index($0, "<" tmp) { n += $NF } END { print n + 0 }' "$work/calls")
read=$(cat "$work/dev/vendor/etc/sku/pro.ini" "$work/dev/vendor/etc/oem_overlay.ini" \
  "$work/dev/product/etc/xgm/eu/feature_config/fenk_config.ini" | wc -c)
[ "$written" -eq "$read" ] || { echo "$written bytes written into the private folder, $read read"; status=1; }
exit $status
