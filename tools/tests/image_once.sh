#!/bin/sh
# Each image is taken out once per run, whatever the number of variants or sides: bwrap, which
# every EROFS image goes through twice (dump.erofs, fsck.erofs), is counted by a stand-in that
# then runs the real one.
# Usage: image_once.sh TOOL GENERATED
set -u
tool=$1
cd "$2" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
real=$(command -v bwrap) || exit 77
mkdir "$work/bin"
printf '#!/bin/sh\necho run >>"%s/runs"\nexec "%s" "$@"\n' "$work" "$real" >"$work/bin/bwrap"
chmod +x "$work/bin/bwrap"
images="--image vendor=images/vendor.erofs --image oem=images/oem.erofs --image system=images/system.erofs"
status=0
for command in matrix check "diff --to-image oem=images/vendor.erofs --to-prop ro.product.country.region=us"; do
  rm -f "$work/runs"
  # shellcheck disable=SC2086
  PATH=$work/bin:$PATH "$tool" --props imgdev.props $images $command >/dev/null 2>&1
  runs=$(wc -l <"$work/runs")
  [ "$runs" -eq 6 ] || { echo "$command: bwrap ran $runs times for 3 images, not 6"; status=1; }
done
exit $status
