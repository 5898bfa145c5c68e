#!/bin/sh
# matrix at build scale on the packages a build ships: the tree of 1,705 variants of
# variants.sh as a folder, as a super image of its partitions (two slots, ext4, raw) and as a
# target-files zip of its partition folders (deflated). Times matrix on each, the median of
# RUNS (default 1), checks that each prints the folder's bytes, and prints one table row each
# with the goal: 1.2 times the folder plus 50 ms.
# Usage: packages.sh FENKCONFIG MAKE_SUPER [RUNS]   (MAKE_SUPER: the tests' fenk_make_super)
set -eu
tool=$1 make_super=$2 runs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/../tools/tests/make_build_tree.sh" "$work/tree" 30 5 10

parts=""
for p in vendor oem product system; do
  truncate -s 8M "$work/$p.img"
  mke2fs -q -F -t ext4 -b 4096 -O ^has_journal -d "$work/tree/$p" "$work/$p.img"
  parts="$parts ${p}_a=$work/$p.img ${p}_b=$work/$p.img"
done
# shellcheck disable=SC2086
"$make_super" "$work/super.img" $parts
(cd "$work/tree" && python3 - "$work/target_files.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for p in ('vendor', 'oem', 'product', 'system'):
        for folder, dirs, files in os.walk(p):
            for name in sorted(dirs + files):
                path = os.path.join(folder, name)
                inside = p.upper() + path[len(p):]
                if os.path.islink(path):
                    info = zipfile.ZipInfo(inside)
                    info.external_attr = 0o120777 << 16
                    z.writestr(info, os.readlink(path))
                elif os.path.isfile(path):
                    z.write(path, inside)
PY
)

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# time_of NAME ARG...: the median milliseconds of matrix with the device options ARG; the
# output in $work/out-NAME.
time_of() {
  name=$1
  shift
  : >"$work/times"
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(ms)
    env -u ANDROID_PRODUCT_OUT "$tool" "$@" matrix >"$work/out-$name" 2>"$work/out-$name.err" || true
    echo $(( $(ms) - start )) >>"$work/times"
    i=$((i + 1))
  done
  median <"$work/times"
}

folder=$(time_of folder --root "$work/tree")
goal=$(awk -v f="$folder" 'BEGIN { printf "%d", 1.2 * f + 50 }')
echo "| matrix of 1,705 variants | time | goal: 1.2 x folder + 50 ms |"
echo "|---|---|---|"
echo "| folder | $folder ms | - |"
for package in super.img target_files.zip; do
  took=$(time_of "$package" --image "$work/$package" --slot a)
  cmp -s "$work/out-folder" "$work/out-$package" || { echo "$package: matrix differs from the folder's" >&2; cat "$work/out-$package.err" >&2; exit 1; }
  echo "| $package | $took ms | $goal ms |"
done
