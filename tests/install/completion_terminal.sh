#!/usr/bin/env bash
# Types command lines into a real interactive bash under tmux, presses TAB and reads the
# screen: once with the completion sourced alone, once loaded on demand by the bash-completion
# package, as an installed one is.
# Usage: completion_terminal.sh COMPLETION TOOL EXAMPLE_DEVICE
set -u
completion=$1 tool=$2 device=$3
for program in tmux /usr/share/bash-completion/bash_completion; do
    command -v "$program" >/dev/null || [[ -e $program ]] || { echo "missing $program: run scripts/setup"; exit 1; }
done

dir=$(mktemp -d) || exit 1
socket=$dir/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/work/img" "$dir/work/tree" "$dir/user/completions"
ln -s "$tool" "$dir/bin/fenkconfig"
ln -s "$completion" "$dir/user/completions/fenkconfig"
touch "$dir/work/img/vendor.img"
ln -s "$device" "$dir/work/device"
# One TAB lists every candidate, with no question and no pager.
printf '%s\n' 'set show-all-if-ambiguous on' 'set completion-query-items 0' \
    'set page-completions off' 'set bell-style none' >"$dir/inputrc"

# The server's own settings only, no system or user file: it stays up with no session, and a
# pane whose shell ends stays on the screen with what the shell printed.
printf '%s\n' 'set -g exit-empty off' 'set -g remain-on-exit on' >"$dir/tmux.conf"
tmx() { tmux -S "$socket" "$@"; }

failures=0
screen() { tmx capture-pane -p -J -t fenk; }

# Waits until the screen shows text; the bound (a minute: a TAB runs the tool, which a loaded
# machine slows) only stops a run that would never show it. Fails at once when the server or the
# shell is gone.
await() {
    local text=$1 n shown
    for ((n = 0; n < 1200; n++)); do
        shown=$(screen 2>/dev/null) || return 1
        [[ $shown == *"$text"* ]] && return 0
        [[ $(tmx display-message -p -t fenk '#{pane_dead}' 2>/dev/null) == 1 ]] && return 1
        sleep 0.05
    done
    return 1
}

# The server's log (it runs with -v, from $dir) for a run that went wrong.
serverLog() { tail -n 20 "$dir"/tmux-server-*.log 2>/dev/null | sed 's/^/  log: /'; }

# Starts a fresh interactive bash and types its first line. A server that cannot stay up, or a
# shell that ends before its prompt, is this machine's terminal, not the completion: after
# three tries the run is skipped, saying why.
start() {
    local try
    for try in 1 2 3; do
        tmx kill-server 2>/dev/null
        rm -f "$dir"/tmux-*.log
        (cd "$dir" && tmux -v -S "$socket" -f "$dir/tmux.conf" new-session -d -s fenk \
            -x 250 -y 40 -c "$dir/work" \
            env -i HOME="$dir" PATH="$dir/bin:/usr/bin:/bin" TERM=xterm INPUTRC="$dir/inputrc" \
            BASH_COMPLETION_USER_DIR="$dir/user" PS1='ready$ ' bash --norc --noprofile -i)
        if await 'ready$'; then
            tmx send-keys -t fenk -l "$1"
            tmx send-keys -t fenk Enter
            return 0
        fi
        if tmx has-session -t fenk 2>/dev/null; then
            echo "try $try: no prompt; the screen shows:"
            screen | sed '/^$/d; s/^/  /'
        else
            echo "try $try: the tmux server did not stay up"
            serverLog
        fi
    done
    echo "skipped: no interactive bash under tmux on this machine"
    exit 77
}

# check MODE LINE WANTED: typing LINE and TAB shows WANTED on the screen.
check() {
    local mode=$1 line=$2 wanted=$3
    tmx send-keys -t fenk C-u
    tmx send-keys -t fenk -l "clear"
    tmx send-keys -t fenk Enter
    tmx send-keys -t fenk -l "$line"
    tmx send-keys -t fenk Tab
    if ! await "$wanted"; then
        echo "$mode: '$line' TAB: wanted '$wanted' on the screen, which shows:"
        screen | sed '/^$/d; s/^/  /'
        failures=$((failures + 1))
    fi
}

tree="fenkconfig --root device --props device/device.props"
cases=(
    # After --prop NAME=VALUE and --image NAME=FILE, which bash splits at '='.
    "$tree --prop ro.fenk.xgm.activate=0 has cam|has camera_hdr "
    "fenkconfig --image vendor=img/vendor.img lis|vendor.img list "
    "fenkconfig --root=tr|--root=tree/"
    # Property names the load reads, then the values the tree holds.
    "$tree --prop ro.boot.v|--prop ro.boot.vendor.fenk.feature_sku="
    "$tree --prop ro.boot.vendor.fenk.feature_sku=l|feature_sku=lite "
    "$tree --prop ro.product.country.region=|eu"
    "$tree --to-prop ro.product.country.region=u|region=us "
    # Partition names, then files.
    "fenkconfig --image ven|--image vendor="
    "fenkconfig --image vendor=img/ven|vendor=img/vendor.img "
    # Attribute names.
    "$tree get camera_hdr ma|get camera_hdr max_fps "
    "$tree get camera_hdr |mode"
    "$tree matrix -a min|-a min_api "
)
for mode in alone bash-completion; do
    if [[ $mode == alone ]]; then
        start "source $completion; clear"
    else
        start "source /usr/share/bash-completion/bash_completion; clear"
    fi
    for entry in "${cases[@]}"; do check "$mode" "${entry%%|*}" "${entry#*|}"; done
done

if ((failures > 0)); then
    echo "$failures completion checks failed"
    exit 1
fi
