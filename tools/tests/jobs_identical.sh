#!/bin/sh
# The commands that run a child per variant or side print the same bytes and end with the same
# status whatever the number of jobs, on a tree of 224 variants; a build that runs slower takes
# fewer SKUs (56 variants under ASan), still many more than the jobs.
# Usage: jobs_identical.sh TOOL
set -u
tool=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
sh "$(dirname "$0")/make_build_tree.sh" "$dir/tree" $((7 / ${FENK_TEST_SLOWDOWN:-1})) 4 6 || exit 1
failed=0
for command in "matrix" "matrix --csv -a level" "check" "diff --to-prop ro.boot.oem_name=oem4"; do
  for jobs in 1 3 default; do
    option="-j $jobs"
    [ "$jobs" = default ] && option=
    # The words of each command are separate arguments.
    # shellcheck disable=SC2086
    LC_ALL=C "$tool" --root "$dir/tree" $option $command >"$dir/$jobs" 2>"$dir/$jobs.err"
    echo "exit $?" >>"$dir/$jobs.err"
  done
  for jobs in 3 default; do
    for stream in "" .err; do
      if ! cmp -s "$dir/1$stream" "$dir/$jobs$stream"; then
        echo "$command: -j 1 and $jobs differ:"
        diff "$dir/1$stream" "$dir/$jobs$stream" | head -20
        failed=1
      fi
    done
  done
done
exit $failed
