#!/bin/sh
# The installed manual page renders with man, with a section for each part of --help and the
# example session. Usage: manpage.sh PAGE
set -u
page=$1
text=$(LC_ALL=C MANWIDTH=100 man -l "$page" 2>&1) || { echo "man -l $page failed: $text"; exit 1; }
status=0
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || { echo "no $section section in $page"; status=1; }
done
printf '%s\n' "$text" | grep -q '^ *\$ fenkconfig --root device has wifi_6e$' ||
    { echo "no example session in $page"; status=1; }
exit $status
