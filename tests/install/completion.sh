#!/usr/bin/env bash
# Sources the installed completion and asks it what a TAB would give: commands, options, files
# and directories where --help says so, and the feature names of the tree that the line gives.
# Usage: completion.sh COMPLETION TOOL EXAMPLE_DEVICE
set -u
completion=$1 tool=$2 device=$3

# shellcheck source=/dev/null
source "$completion"
function=$(complete -p fenkconfig 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
if [[ -z $function ]]; then
    echo "sourcing $completion registers no completion function for fenkconfig"
    exit 1
fi

dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir tree
touch notes.ini

failures=0
# Completes the last of WORD... on the line "fenkconfig WORD..."; prints the replies sorted.
replies() {
    COMP_WORDS=("$tool" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}
# expect WANTED WORD...: the replies are exactly WANTED.
expect() {
    local wanted=$1 got
    shift
    got=$(replies "$@")
    if [[ $got != "$wanted" ]]; then
        echo "fenkconfig $* <TAB>: wanted '$wanted', got '$got'"
        failures=$((failures + 1))
    fi
}

# Commands come from --help; options only when the word starts with '-'.
commands=" $(replies "") "
for command in list has get explain features dump props matrix diff check lint; do
    [[ $commands == *" $command "* ]] || { echo "command $command not offered: $commands"; failures=$((failures + 1)); }
done
[[ $commands != *" -"* ]] || { echo "options offered for a command: $commands"; failures=$((failures + 1)); }
expect "--prop --props" --pro
expect "--jobs --json" has --j

# Feature names from the tree the line gives; --props decides which files load.
props=(--root "$device" --props "$device/device.props")
expect "camera_hdr face_unlock wifi_6e" "${props[@]}" has ""
expect "camera_hdr" --root "$device" has ""
expect "camera_hdr" has --root "$device" ""
expect "camera_hdr" --root = "$device" get c
expect "fenk-support max_fps mode" "${props[@]}" get camera_hdr ""
expect "camera_hdr face_unlock wifi_6e" "${props[@]}" explain camera_hdr ""
expect "" "${props[@]}" list ""
# matrix -a: the attributes of every variant, not only of the one the line gives (lite's files
# hold no mode, channels or min_api).
lite=(--prop ro.boot.vendor.fenk.feature_sku=lite)
expect "fenk-support max_fps" "${props[@]}" "${lite[@]}" get camera_hdr ""
expect "channels fenk-support is_support_zygote max_fps min_api mode" "${props[@]}" "${lite[@]}" matrix -a ""
expect "max_fps min_api mode" "${props[@]}" "${lite[@]}" matrix -a m
# A command's own options (-a, --to-...) leave the tree as the device options give it.
expect "camera_hdr face_unlock wifi_6e" "${props[@]}" -a max_fps matrix ""

# Directories for DIR, files for FILE.
expect "tree" --root ""
expect "tree" --root =
expect "tree" --root = t
expect "notes.ini tree" --props ""
expect "notes.ini tree" lint notes.ini ""
expect "ro.boot.vendor.fenk.feature_sku= ro.fenk.oem.all.in.one.support= ro.fenk.xgm.activate=" --prop ""

if ((failures > 0)); then
    echo "$failures completion checks failed"
    exit 1
fi
