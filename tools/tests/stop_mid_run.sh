#!/bin/sh
# A run stopped while its variants' children run, on a folder and on an image: a signal to the
# tool, or to its whole process group as a terminal's Ctrl-C sends it, ends the run with 128 plus
# the signal and leaves neither a process nor a private folder. A child killed from outside is
# reported, and the other variants still answer.
# Usage: stop_mid_run.sh TOOL
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# 1,155 variants, each child long enough at work to be caught at it.
sh "$(dirname "$0")/make_build_tree.sh" "$work/tree" 20 5 10 500 || exit 1
# 308 of them: enough that a loaded machine does not end the run before a child is caught.
sh "$(dirname "$0")/make_build_tree.sh" "$work/small" 10 4 6 500 || exit 1
mke2fs -q -F -t ext4 -b 1024 -O ^has_journal -d "$work/tree/vendor" "$work/vendor.ext4" 8M \
  >/dev/null 2>&1 || exit 1
mkdir "$work/tmp"
status=0

fail() {
  echo "$*"
  status=1
}

# Starts the tool with ARGS in a process group of its own, with SIGINT as a terminal's job has it (a
# shell starts a background job with it ignored); $run is its pid and group.
start() {
  TMPDIR=$work/tmp setsid env --default-signal=INT "$tool" "$@" \
    >"$work/out" 2>"$work/err" &
  run=$!
}

# Waits until the run has two children at once: the variants' children, past the one that
# finds the variants.
variantsRunning() {
  tries=0
  while [ "$(ps -o pid= --ppid "$run" | wc -l)" -lt 2 ]; do
    tries=$((tries + 1))
    [ $tries -lt 1000 ] || return 1
    sleep 0.01
  done
}

for where in folder image; do
  image=
  [ "$where" = image ] && image="--image vendor=$work/vendor.ext4"
  for signal in 2 15 1; do  # SIGINT, SIGTERM, SIGHUP
    for target in tool group; do
      case=$where-$signal-$target
      # The image option is two words.
      # shellcheck disable=SC2086
      start --root "$work/tree" $image -j 4 matrix
      if ! variantsRunning; then
        fail "$case: the variants' children never ran"
        kill -KILL "-$run" 2>/dev/null
        wait $run
        continue
      fi
      if [ "$target" = tool ]; then kill -"$signal" "$run"; else kill -"$signal" "-$run"; fi
      wait $run
      got=$?
      want=$((128 + signal))
      [ "$got" = "$want" ] || fail "$case: exit $got, expected $want"
      left=$(pgrep -g "$run")
      [ -z "$left" ] || { fail "$case: processes left: $left"; kill -KILL $left; }
      [ -z "$(ls -A "$work/tmp")" ] || { fail "$case: left $(ls -A "$work/tmp")"; rm -rf "$work/tmp"/*; }
    done
  done
done

# One child killed while it works: said, exit status 2, and the matrix of the others. A child
# that has sent its answer and is ending ignores the kill, so the one killed is first stopped:
# one that stops is still at work.
killWorkingChild() {
  for try in $(seq 1000); do
    for pid in $(ps -o pid= --ppid "$run"); do
      kill -STOP "$pid" 2>/dev/null || continue
      for look in 1 2 3 4 5; do
        case $(ps -o stat= -p "$pid") in
          T*) kill -KILL "$pid"; return 0 ;;
        esac
        sleep 0.01
      done
      kill -CONT "$pid" 2>/dev/null
    done
  done
  return 1
}
start --root "$work/small" -j 4 matrix
if variantsRunning && killWorkingChild; then
  wait $run
  got=$?
  [ "$got" = 2 ] || fail "killed child: exit $got, expected 2"
  grep -q ": the store's process died: Killed$" "$work/err" || fail "killed child: not said: $(cat "$work/err")"
  grep -q "^feature " "$work/out" || fail "killed child: no matrix of the others"
else
  fail "killed child: no working child to kill"
  kill -KILL "-$run" 2>/dev/null
fi
exit $status
