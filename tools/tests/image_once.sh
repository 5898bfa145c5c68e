#!/bin/sh
# Each image file is opened once per run, by the process that starts the children, and read by
# one confined reader, whatever the number of variants or sides: strace counts the opens of each
# image and the seccomp filters loaded.
# Usage: image_once.sh TOOL GENERATED
set -u
# shellcheck source=tools/tests/strace_setup.sh
. "$(dirname "$0")/strace_setup.sh"
images="--image vendor=images/vendor.ext4 --image oem=images/oem.simg --image system=images/system.ext4"
status=0
for command in matrix check "diff --to-image oem=images/vendor.ext4 --to-prop ro.product.country.region=us"; do
  # shellcheck disable=SC2086
  strace -f -e trace=openat,open,seccomp -o "$work/trace" "$tool" --props imgdev.props $images $command \
    >/dev/null 2>&1
  for image in vendor.ext4 oem.simg system.ext4; do
    opens=$(grep -c "\"images/$image\"" "$work/trace")
    [ "$opens" -eq 1 ] || { echo "$command: images/$image opened $opens times"; status=1; }
  done
  readers=$(grep -c 'seccomp(SECCOMP_SET_MODE_FILTER, 0, {' "$work/trace")
  [ "$readers" -eq 3 ] || { echo "$command: $readers readers for 3 images"; status=1; }
done
exit $status
