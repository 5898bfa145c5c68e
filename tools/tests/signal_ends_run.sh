#!/bin/sh
# A signal ends the run: the tool exits with 128 plus the signal, and leaves neither its private
# folder nor a process behind. Two runs wait for the signal: one with an image's reader running,
# writing its report to a FIFO that nobody opens, one reading a FIFO given as --props that a
# writer holds open. A third writes its matrix to a reader that has gone.
# Usage: signal_ends_run.sh TOOL GENERATED
set -u
tool=$1
generated=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
mkfifo "$work/props" "$work/page"

# Waits until the run has something to end, and prints the processes beside the tool itself;
# fails once the run has ended without it.
waiting() {  # waiting RUN KIND
  while kill -0 "$1" 2>/dev/null; do
    case $2 in
      reader) others=$(pgrep -P "$1") && { echo "$others"; return 0; } ;;
      pipe) [ -e "$work/opened" ] && return 0 ;;
    esac
    sleep 0.02
  done
  return 1
}

status=0
for signal in 2 15 1; do  # SIGINT, SIGTERM, SIGHUP
  for kind in reader pipe; do
    rm -f "$work/opened"
    writer=
    case $kind in
      # The report cannot be written until the FIFO is opened, and it never is.
      reader) set -- --props "$generated/imgdev.props" --image "vendor=$generated/images/vendor.erofs" report \
        -o "$work/page" ;;
      pipe)
        set -- --root "$generated/imgdev" --props "$work/props" matrix
        # Its open ends once the tool has the FIFO open to read.
        sh -c 'exec 3>"$1"; : >"$2"; exec sleep 60' sh "$work/props" "$work/opened" &
        writer=$!
        ;;
    esac
    # A shell starts a background job with SIGINT ignored; a terminal's job has it.
    TMPDIR=$work/tmp env --default-signal=INT "$tool" "$@" >/dev/null 2>&1 &
    run=$!
    if ! others=$(waiting $run $kind); then
      echo "$signal $kind: nothing to end ever started"
      kill -KILL $run 2>/dev/null
      [ -z "$writer" ] || kill "$writer" 2>/dev/null
      status=1
      continue
    fi
    kill -"$signal" $run
    wait $run
    got=$?
    [ "$got" = $((128 + signal)) ] || { echo "$signal $kind: exit $got, expected $((128 + signal))"; status=1; }
    for pid in $others; do
      if kill -0 "$pid" 2>/dev/null; then
        echo "$signal $kind: process $pid is still running"
        kill -KILL "$pid"
        status=1
      fi
    done
    if [ -n "$(ls -A "$work/tmp")" ]; then
      echo "$signal $kind: left $(ls -A "$work/tmp")"
      rm -rf "$work/tmp"/*
      status=1
    fi
    [ -z "$writer" ] || { kill "$writer"; wait "$writer"; } 2>/dev/null
  done
done
# The output's reader gone (`fenkconfig matrix | head`): SIGPIPE ends the run the same way. The
# reader opens the FIFO and leaves at once, well before the matrix is written.
mkfifo "$work/out"
sh -c 'exec 3<"$1"' sh "$work/out" &
TMPDIR=$work/tmp "$tool" --root "$generated/imgdev" --props "$generated/imgdev.props" matrix >"$work/out" 2>/dev/null
got=$?
[ "$got" = 141 ] || { echo "output closed: exit $got, expected 141"; status=1; }
[ -z "$(ls -A "$work/tmp")" ] || { echo "output closed: left $(ls -A "$work/tmp")"; status=1; }
wait
exit $status
