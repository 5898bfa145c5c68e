#!/bin/sh
# Prints the manual page's example session: a small device tree, made in a temporary
# directory, and what fenkconfig (found on PATH) says about it.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

mkdir -p device/vendor/etc device/oem/etc
cat >device/vendor/etc/fenk_config.ini <<'INI'
[camera]
max_fps = 30
mode = hdr10

[wifi_6e]
fenk-support = 1
INI
cat >device/oem/etc/fenk_config.ini <<'INI'
[camera]
max_fps = 60

[wifi_6e]
fenk-support = 0
INI

# Shows a command and its output as a shell session would, with the exit status when it fails.
run() {
    printf '$ %s\n' "$*"
    status=0
    "$@" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        printf '$ echo $?\n%s\n' "$status"
    fi
}

run cat device/vendor/etc/fenk_config.ini
run cat device/oem/etc/fenk_config.ini
run fenkconfig --root device features
run fenkconfig --root device has wifi_6e
run fenkconfig --root device get camera max_fps 24
run fenkconfig --root device list
run fenkconfig --root device explain camera
