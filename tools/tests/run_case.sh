#!/bin/sh
# Runs a command and compares what it prints and its exit status with the expected file:
# stdout, then "--- stderr" and stderr, then "--- exit N".
# Usage: run_case.sh EXPECTED COMMAND [ARG...]
# With FENK_UPDATE_EXPECTED=1 the output is written to EXPECTED instead, for a change that is meant.
set -u
expected=$1
shift
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
LC_ALL=C env -u ANDROID_PRODUCT_OUT -u ANDROID_LOG_TAGS "$@" >"$dir/out" 2>"$dir/err"
status=$?
# The build folder (where the empty tree is made) is written as BUILD, so the expected files
# hold no path of one checkout.
build=${FENK_BUILD_DIR:-/nonexistent}
{
  sed "s|$build|BUILD|g" "$dir/out"
  echo "--- stderr"
  # The load's timing line is the one part of a run that varies. Said once for several runs,
  # it is one line per time taken, each with its count and under -v the runs that took it:
  # those become one line.
  sed "s|$build|BUILD|g" "$dir/err" | awk '
    / took [0-9]+ ms \(in [^)]*\)$/ {
      sub(/ took [0-9]+ ms \(in [^)]*\)$/, " took N ms (in ...)")
      timing = 1
      if (!($0 in shown)) print
      shown[$0] = 1
      next
    }
    timing && /^    / { next }
    { timing = 0; sub(/ took [0-9]+ ms$/, " took N ms"); print }
  '
  echo "--- exit $status"
} >"$dir/actual"
if [ -n "${FENK_UPDATE_EXPECTED:-}" ]; then
  cp "$dir/actual" "$expected"
else
  diff -u "$expected" "$dir/actual"
fi
