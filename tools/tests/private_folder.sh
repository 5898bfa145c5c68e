#!/bin/sh
# The run's private folder goes on every exit, as a user who cannot override file modes: when
# an image holds directories of mode 0500 and 000 and when a tree 700 levels deep meets a limit
# of 256 descriptors. A temporary directory that does not exist, is no directory, or that
# others may write to without the sticky bit is an error that names it.
# Usage: private_folder.sh TOOL WITHOUT_OVERRIDE
set -u
tool=$1
without_override=$2
work=$(mktemp -d) || exit 1
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
status=0
fail() {
  echo "$*"
  status=1
}

# run NAME ARG...: runs the tool as a user with $descriptors descriptors, with the run's folder
# in $work/tmp, which must be empty after; the run may fail (exit 2), but not crash.
# shellcheck disable=SC3045 # dash and bash both have ulimit -n
descriptors=$(ulimit -n)
run() {
  name=$1
  shift
  rm -rf "$work/tmp" && mkdir "$work/tmp" && chmod 1777 "$work/tmp"
  TMPDIR=$work/tmp sh -c 'ulimit -n "$0" && exec sh "$@"' "$descriptors" "$without_override" "$tool" "$@" \
    >"$work/out" 2>&1
  got=$?
  [ "$got" -le 2 ] || fail "$name: exit $got: $(cat "$work/out")"
  left=$(find "$work/tmp" -mindepth 1 | head -3)
  [ -z "$left" ] || fail "$name: left $left"
}

# Directories of mode 0500 and 000, with what they hold, in ext4 (the modes set in the image,
# so that making it needs no root) and in EROFS (which reads them from a tree: root only).
mkdir -p "$work/modes/etc/sub" "$work/modes/locked/inner"
printf '[a]\nx = 1\n' >"$work/modes/etc/fenk_config.ini"
printf '[b]\n' >"$work/modes/etc/sub/fenk_config_p.ini"
printf 'secret\n' >"$work/modes/locked/inner/file"
mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d "$work/modes" "$work/modes.ext4" 4M >/dev/null 2>&1 ||
  { echo "cannot make the ext4 image"; exit 1; }
debugfs -w -R "sif /etc mode 040500" "$work/modes.ext4" >/dev/null 2>&1 &&
  debugfs -w -R "sif /locked mode 040000" "$work/modes.ext4" >/dev/null 2>&1 &&
  debugfs -w -R "sif /locked/inner mode 040000" "$work/modes.ext4" >/dev/null 2>&1 ||
  { echo "cannot set the modes in the ext4 image"; exit 1; }
images=ext4
if [ "$(id -u)" -eq 0 ]; then
  chmod 0500 "$work/modes/etc"
  chmod 000 "$work/modes/locked/inner" "$work/modes/locked"
  mkfs.erofs --quiet "$work/modes.erofs" "$work/modes" && images="ext4 erofs"
  chmod -R u+rwx "$work/modes"
fi
for image in $images; do
  for command in list matrix "--prop ro.boot.vendor.fenk.feature_sku=p explain" lint; do
    # shellcheck disable=SC2086
    run "modes $image $command" --image vendor="$work/modes.$image" $command
  done
done

# A tree 700 levels deep beside the configuration file, with 256 descriptors.
mkdir -p "$work/deep/etc"
printf '[a]\n' >"$work/deep/etc/fenk_config.ini"
deep=$(printf 'd/%.0s' $(seq 700))
(cd "$work/deep" && mkdir -p "$deep" && echo x >"${deep}file") || exit 1
mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d "$work/deep" "$work/deep.ext4" 8M >/dev/null 2>&1 ||
  { echo "cannot make the deep ext4 image"; exit 1; }
mkfs.erofs --quiet "$work/deep.erofs" "$work/deep" || { echo "cannot make the deep EROFS image"; exit 1; }
descriptors=256
for image in ext4 erofs; do
  run "deep $image" --image vendor="$work/deep.$image" list
done

# The temporary directory checked before anything is made in it.
mkdir "$work/open" && chmod 0777 "$work/open"
: >"$work/file"
# For every command alike: one that needs no folder of its own is refused too.
for tmpdir in "$work/nosuch" "$work/file" "$work/open"; do
  for tree in "--image vendor=$work/modes.ext4" "--root $work/deep"; do
    TMPDIR=$tmpdir "$tool" $tree list >"$work/out" 2>&1
    got=$?
    case $tmpdir in
      */nosuch) why="no such directory" ;;
      */file) why="not a directory" ;;
      */open) why="writable by others and not sticky, so another user could swap what the tool makes in it; make it sticky (chmod +t) or use a directory of your own" ;;
    esac
    [ "$got" -eq 2 ] && [ "$(cat "$work/out")" = "fenkconfig: TMPDIR $tmpdir: $why" ] ||
      fail "TMPDIR $tmpdir, $tree: exit $got: $(cat "$work/out")"
  done
done
exit $status
