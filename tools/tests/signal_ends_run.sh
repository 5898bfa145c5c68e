#!/bin/sh
# A signal ends the run: the tool exits with 128 plus the signal, and leaves neither its private
# folder nor a process behind. The image's external program is a stand-in that waits until the
# signal comes and says which processes are running for the run.
# Usage: signal_ends_run.sh TOOL GENERATED
set -u
tool=$1
generated=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/tmp"
# The stand-in: its own pid, then its parent's (the tool, or the tool's child).
cat >"$work/bin/simg2img" <<'SCRIPT'
#!/bin/sh
echo "$$ $PPID" >"$STANDIN_PIDS.tmp" && mv "$STANDIN_PIDS.tmp" "$STANDIN_PIDS"
exec sleep 60
SCRIPT
chmod +x "$work/bin/simg2img"
status=0
for signal in 2 15 1; do  # SIGINT, SIGTERM, SIGHUP
  for command in list matrix; do
    rm -f "$work/pids"
    # A shell starts a background job with SIGINT ignored; a terminal's job has it.
    STANDIN_PIDS=$work/pids TMPDIR=$work/tmp PATH=$work/bin:$PATH env --default-signal=INT \
      "$tool" --props "$generated/imgdev.props" --image "vendor=$generated/images/vendor.simg" "$command" \
      >/dev/null 2>&1 &
    run=$!
    tries=0
    while [ ! -s "$work/pids" ] && [ $tries -lt 500 ]; do sleep 0.02; tries=$((tries + 1)); done
    if [ ! -s "$work/pids" ]; then
      echo "$signal $command: the stand-in never started"
      kill -KILL $run 2>/dev/null
      status=1
      continue
    fi
    kill -"$signal" $run
    wait $run
    got=$?
    want=$((128 + signal))
    [ "$got" = "$want" ] || { echo "$signal $command: exit $got, expected $want"; status=1; }
    for pid in $(cat "$work/pids"); do
      if [ "$pid" != "$run" ] && kill -0 "$pid" 2>/dev/null; then
        echo "$signal $command: process $pid is still running"
        kill -KILL "$pid"
        status=1
      fi
    done
    if [ -n "$(ls -A "$work/tmp")" ]; then
      echo "$signal $command: left $(ls -A "$work/tmp")"
      rm -rf "$work/tmp"/*
      status=1
    fi
  done
done
exit $status
