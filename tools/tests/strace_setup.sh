# shellcheck shell=sh
# Sourced by the tests that watch the tool with strace, with their arguments TOOL GENERATED: sets
# $tool, enters GENERATED and makes $work, a folder removed at the end. Skips the test (77) where
# there is no strace or ptrace is refused (some containers): there is nothing to watch with.
# shellcheck disable=SC2034 # for the test that sources this
tool=$1
cd "$2" || exit 1
strace -f -o /dev/null true 2>/dev/null || exit 77
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
