#!/bin/sh
# Makes a device tree shaped like a product build in OUT: SKUS SKU files, OEMS all-in-one OEMs
# and REGIONS xgm regions, so (SKUS + 1) x OEMS x (REGIONS + 1) variants with the empty SKU and
# region. The default base file is a dangling link, which every empty-SKU variant meets; the
# last OEM disables a zygote feature that the base publishes, which check reports. Each SKU file
# holds PER_KIND camera and PER_KIND audio features (default 10), so a tree has 2 PER_KIND +
# SKUS + 3 OEMS + REGIONS + 1 features in all.
# Usage: make_build_tree.sh OUT SKUS OEMS REGIONS [PER_KIND]
set -eu
out=$1 skus=$2 oems=$3 regions=$4 per_kind=${5:-10}
rm -rf "$out"
mkdir -p "$out/vendor/etc" "$out/system" "$out/product/etc/xgm"

features() {  # features PREFIX COUNT: a section per feature, with attributes
  i=1
  while [ "$i" -le "$2" ]; do
    printf '[%s_%d]\nfenk-support = 1\nlevel = %d\nname = %s feature %d\n\n' "$1" "$i" "$i" "$1" "$i"
    i=$((i + 1))
  done
}

ln -s missing.ini "$out/vendor/etc/fenk_config.ini"
s=1
while [ "$s" -le "$skus" ]; do
  {
    printf '[zygote_feature]\nfenk-support = 1\nis_support_zygote = 1\nmode = sku%d\n\n' "$s"
    features camera "$per_kind"
    features audio "$per_kind"
    printf '[sku_only_%d]\nfenk-support = 1\n' "$s"
  } >"$out/vendor/etc/fenk_config_sku$s.ini"
  s=$((s + 1))
done

o=1
while [ "$o" -le "$oems" ]; do
  mkdir -p "$out/oem/oem$o/etc"
  {
    printf '[camera_%d]\nfenk-support = 0\n\n' "$o"
    if [ "$o" -eq "$oems" ]; then printf '[zygote_feature]\nfenk-support = 0\n\n'; fi
    features oem$o 3
  } >"$out/oem/oem$o/etc/fenk_config.ini"
  o=$((o + 1))
done

r=1
while [ "$r" -le "$regions" ]; do
  mkdir -p "$out/product/etc/xgm/region$r/feature_config"
  printf '[audio_%d]\nfenk-support = 0\n\n[region_%d]\nfenk-support = 1\n' "$r" "$r" \
    >"$out/product/etc/xgm/region$r/feature_config/fenk_config.ini"
  r=$((r + 1))
done

cat >"$out/system/build.prop" <<PROPS
ro.fenk.oem.all.in.one.support=yes
ro.boot.oem_name=oem1
ro.fenk.xgm.activate=true
ro.xgm.config.regiondir=/product/etc/xgm/
ro.product.country.region=region1
ro.boot.vendor.fenk.feature_sku=sku1
PROPS
