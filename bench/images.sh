#!/bin/sh
# Times `fenkconfig matrix` on one build-scale device as a folder and as raw ext4, sparse ext4 and
# EROFS images, and what one expansion of each image costs (simg2img, fsck.erofs), and prints
# the table of bench/README.md. The device: 30 SKUs, two all-in-one OEMs beside the plain
# overlay, two regions (180 variants), and 96 MiB of other files in the vendor partition.
# Usage: bench/images.sh TOOL [WORK]   (WORK defaults to a temporary folder, removed after)
set -eu
tool=$1
work=${2:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
rm -rf dev images
mkdir -p dev/vendor/etc dev/oem/etc dev/product/etc/xgm images

features() {  # features PREFIX COUNT: an INI file of COUNT sections
  i=0
  while [ $i -lt "$2" ]; do
    printf '[%s_%d]\nfenk-support = %d\nlevel = %d\nnote = feature %d of %s\n' "$1" $i $((i % 2)) $i $i "$1"
    i=$((i + 1))
  done
}
features base 200 >dev/vendor/etc/fenk_config.ini
sku=0
while [ $sku -lt 30 ]; do
  features "sku$sku" 200 >"dev/vendor/etc/fenk_config_sku$sku.ini"
  sku=$((sku + 1))
done
features overlay 50 >dev/oem/etc/fenk_config.ini
for oem in acme zenith; do
  mkdir -p "dev/oem/$oem/etc"
  features "$oem" 50 >"dev/oem/$oem/etc/fenk_config.ini"
done
for region in eu us; do
  mkdir -p "dev/product/etc/xgm/$region/feature_config"
  features "$region" 30 >"dev/product/etc/xgm/$region/feature_config/fenk_config.ini"
done
mkdir -p dev/vendor/lib
head -c 100663296 /dev/urandom >dev/vendor/lib/ballast.so
printf '[ro.boot.vendor.fenk.feature_sku]: [sku0]\n[ro.fenk.xgm.activate]: [true]\n[ro.product.country.region]: [eu]\n[ro.xgm.config.regiondir]: [/product/etc/xgm/]\n[ro.fenk.oem.all.in.one.support]: [yes]\n' >device.props

for p in vendor oem product; do
  size=8M
  [ $p = vendor ] && size=160M
  truncate -s $size "images/$p.ext4"
  mke2fs -q -F -t ext4 -O ^has_journal -d "dev/$p" "images/$p.ext4"
  img2simg "images/$p.ext4" "images/$p.simg"
  mkfs.erofs --quiet "images/$p.erofs" "dev/$p"
done

seconds() {  # seconds COMMAND...: the wall time of one run
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk "BEGIN { printf \"%.2f\", $end - $start }"
}
images() {  # images KIND
  echo --image "vendor=images/vendor.$1" --image "oem=images/oem.$1" --image "product=images/product.$1"
}
variants=$("$tool" --root dev --props device.props matrix --csv | tail -n +2 | head -1 | tr ',' '\n' | wc -l)
folder=$(seconds "$tool" --root dev --props device.props matrix)
mkdir -p expanded
simg=$(seconds sh -c 'for p in vendor oem product; do simg2img images/$p.simg expanded/$p.ext4; done')
erofs=$(seconds sh -c 'for p in vendor oem product; do rm -rf expanded/$p; fsck.erofs --extract=expanded/$p images/$p.erofs; done')
rm -rf expanded
echo "| matrix of $((variants - 1)) variants | time | one expansion | goal: expansion + 1.5 x folder |"
echo "|---|---|---|---|"
echo "| folder | $folder s | - | - |"
for kind in ext4 simg erofs; do
  # shellcheck disable=SC2046
  t=$(seconds "$tool" --props device.props $(images $kind) matrix)
  case $kind in
    ext4) once=0 ;;
    simg) once=$simg ;;
    erofs) once=$erofs ;;
  esac
  goal=$(awk "BEGIN { printf \"%.2f\", $once + 1.5 * $folder }")
  echo "| $kind | $t s | $once s | $goal s |"
done
