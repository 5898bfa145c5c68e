#!/bin/sh
# explain and the matrix of 1,705 variants on EROFS images of a build-scale device whose files
# come to more than 3 GB (a 3 GiB app of zeros in product, beside the tree of bench/variants.sh),
# against the same device as a folder. The images: lz4hc-compressed and uncompressed (chunk-based,
# so the zeros are holes and the image stays small), each raw and sparse. Prints one table row
# per form: the median of RUNS (default 3), the goal (1.2 times the folder plus 50 ms), and the
# bytes written into the private folder against those the folder's load reads (strace, in a run
# of its own). Fails when an image's answer differs from the folder's.
# Usage: erofs.sh FENKCONFIG [RUNS]
set -eu
tool=$1 runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/../tools/tests/make_build_tree.sh" "$work/tree" 30 5 10
mkdir -p "$work/tree/product/app/Maps" "$work/tmp" "$work/images"
truncate -s 3G "$work/tree/product/app/Maps/Maps.apk"
partitions="vendor oem product system"
for p in $partitions; do
  mkfs.erofs --quiet -zlz4hc "$work/images/$p.lz4hc.erofs" "$work/tree/$p"
  mkfs.erofs --quiet --chunksize=1048576 "$work/images/$p.plain.erofs" "$work/tree/$p"
  for form in lz4hc plain; do
    img2simg "$work/images/$p.$form.erofs" "$work/images/$p.$form.simg"
  done
done

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# source FORM: the options that give the device as a folder or as the images of FORM.
source_of() {
  case $1 in
    folder) echo --root "$work/tree" ;;
    *) for p in $partitions; do printf -- '--image %s=%s/images/%s.%s ' "$p" "$work" "$p" "$1"; done ;;
  esac
}
# time_of FORM COMMAND: the median milliseconds; the output in $work/FORM-COMMAND.
time_of() {
  : >"$work/times"
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(ms)
    # shellcheck disable=SC2046
    TMPDIR=$work/tmp env -u ANDROID_PRODUCT_OUT "$tool" $(source_of "$1") "$2" >"$work/$1-$2" 2>/dev/null || true
    echo $(( $(ms) - start )) >>"$work/times"
    i=$((i + 1))
  done
  median <"$work/times"
}
# traced FORM COMMAND: the bytes the run reads out of the folder's tree, and those it writes into
# its private folder.
traced() {
  # shellcheck disable=SC2046
  rm -f "$work"/trace.*
  # One file per process, so that no call is cut in two by another's.
  # shellcheck disable=SC2046 # the options, split into words
  TMPDIR=$work/tmp strace -ff -y -e trace=read,pread64,write -o "$work/trace" \
    env -u ANDROID_PRODUCT_OUT "$tool" $(source_of "$1") "$2" >/dev/null 2>&1 || true
  awk -v tree="<$work/tree/" -v tmp="<$work/tmp/" '
    /^(read|pread64)\(/ && index($0, tree) && $NF ~ /^[0-9]+$/ { r += $NF }
    /^write\(/ && index($0, tmp) && $NF ~ /^[0-9]+$/ { w += $NF }
    END { printf "%d %d\n", r, w }' "$work"/trace.*
}

du -sh --apparent-size "$work/tree" | awk '{ print "files: " $1 }'
du -ch "$work/images"/*.lz4hc.erofs | tail -1 | awk '{ print "lz4hc images on disk: " $1 }'
du -ch "$work/images"/*.plain.erofs | tail -1 | awk '{ print "plain images on disk: " $1 }'
echo
echo "| command | form | time | goal (1.2 x folder + 50 ms) | met | bytes written into the private folder | bytes the folder's load reads |"
echo "|---|---|---|---|---|---|---|"
for command in explain matrix; do
  folder=$(time_of folder "$command")
  # shellcheck disable=SC2046 # the counts, one word each
  set -- $(traced folder "$command")
  read=$1
  goal=$(( folder * 12 / 10 + 50 ))
  echo "| $command | folder | $folder ms | - | - | - | $read |"
  for form in lz4hc.erofs lz4hc.simg plain.erofs plain.simg; do
    took=$(time_of "$form" "$command")
    cmp -s "$work/folder-$command" "$work/$form-$command" || { echo "$command on $form differs from the folder" >&2; exit 1; }
    # shellcheck disable=SC2046 # the counts, one word each
    set -- $(traced "$form" "$command")
    met=yes
    [ "$took" -le "$goal" ] || met=no
    echo "| $command | $form | $took ms | $goal ms | $met | $2 | $read |"
  done
done
