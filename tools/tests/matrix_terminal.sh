#!/bin/sh
# On a terminal, a matrix wider than the terminal in either form ends with the hint of --csv
# and --json on stderr; one that fits, exactly as wide as the terminal too, has none.
# Usage: matrix_terminal.sh TOOL TREE
set -u
tool=$1
tree=$2
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
status=0
onTerminal() {  # COLUMNS FEATURE...: matrix run on a terminal that wide; what it printed in $out
  columns=$1
  shift
  script -qec "stty cols $columns rows 24; '$tool' --root '$tree' matrix $*" /dev/null >"$out" 2>&1 </dev/null
}
onTerminal 100
grep -q "characters wide, the terminal 100; --csv or --json suit a script" "$out" ||
  { echo "no hint for the whole matrix:"; cat "$out"; status=1; }
onTerminal 100 audio_1
if grep -q "characters wide" "$out"; then echo "a hint for a matrix that fits:"; cat "$out"; status=1; fi
# One exactly as wide as the terminal fits too.
width=$("$tool" --root "$tree" matrix audio_1 2>/dev/null | awk '{ if (length($0) > w) w = length($0) } END { print w }')
onTerminal "$width" audio_1
if grep -q "characters wide" "$out"; then echo "a hint for a matrix as wide as the terminal:"; cat "$out"; status=1; fi
exit $status
