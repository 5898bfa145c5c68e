#!/bin/sh
# A run stopped while its variants' children run, on a folder and on an image: a signal to the
# tool, or to its whole process group as a terminal's Ctrl-C sends it, ends the run with 128 plus
# the signal and leaves neither a process nor a private folder. A child killed from outside is
# reported, and the other variants still answer.
# Each wait is for a state of the run, never for a time: every run is stopped or ends by itself.
# Usage: stop_mid_run.sh TOOL
set -u
tool=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# 1,155 variants, each child long enough at work to be caught at it; a stopped run has no cost.
sh "$(dirname "$0")/make_build_tree.sh" "$work/tree" 20 5 10 500 || exit 1
# Fewer, for the run that goes on to its end: each variant costs a load of 1,000 features. 78
# variants give a loaded machine's slow looks at the children many to catch one at work; a
# sanitizer's build, whose children are many times slower, needs only 24 of them.
skus=$((12 / ${FENK_TEST_SLOWDOWN:-1}))
[ "$skus" -ge 3 ] || skus=3
sh "$(dirname "$0")/make_build_tree.sh" "$work/small" "$skus" 2 2 500 || exit 1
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

# The tool's own children are its lanes, each the parent of the child of the variant it runs.
lanes() {
  pgrep -P "$run"
}

# Whether the run is still going: until the shell waits for it, a run that has ended is a zombie,
# which kill -0 still finds.
running() {
  case $(ps -o stat= -p "$run") in
    "" | Z*) return 1 ;;
  esac
}

# Prints the pid of a variant's child at work, once there is one: past the one child that finds
# the variants, there are two lanes or more. Fails once the run has ended without one.
variantChild() {
  while running; do
    # shellcheck disable=SC2046 # the lanes, one word each
    set -- $(lanes)
    if [ $# -ge 2 ]; then
      for lane; do
        child=$(pgrep -P "$lane" | head -n 1)
        [ -z "$child" ] || { echo "$child"; return 0; }
      done
    fi
    sleep 0.01
  done
  return 1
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
      if ! variantChild >/dev/null; then
        fail "$case: the variants' children never ran"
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
# one that stops is still at work, and once killed it has died whatever it sent.
killWorkingChild() {
  while child=$(variantChild); do
    kill -STOP "$child" 2>/dev/null || continue
    while :; do
      case $(ps -o stat= -p "$child") in
        T*) kill -KILL "$child"; return 0 ;;
        "" | Z*) break ;;  # it was ending
      esac
      sleep 0.01
    done
  done
  return 1
}
# On a loaded machine a short run may end between two looks at its children; it is then tried
# again, since nothing was killed.
caught=
for _ in 1 2 3 4 5; do
  start --root "$work/small" -j 2 matrix
  if killWorkingChild; then
    caught=1
    break
  fi
  wait $run
done
if [ -n "$caught" ]; then
  wait $run
  got=$?
  [ "$got" = 2 ] || fail "killed child: exit $got, expected 2"
  grep -q ": the store's process died: Killed$" "$work/err" || fail "killed child: not said: $(cat "$work/err")"
  grep -q "^feature " "$work/out" || fail "killed child: no matrix of the others"
else
  fail "killed child: each of five runs ended before a working child was caught"
fi
exit $status
