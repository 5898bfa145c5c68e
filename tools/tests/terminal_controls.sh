#!/bin/sh
# Terminal controls from a tree reach neither stdout nor stderr raw in any command, text or
# JSON; --csv keeps them exactly in a file, and escapes them on a terminal, which no program reads.
# Usage: terminal_controls.sh TOOL GENERATED (the controls/ tree of make_trees.sh)
set -u
tool=$1
cd "$2" || exit 1
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
export LC_ALL=C
status=0
fail() {
  echo "$*"
  status=1
}

# ESC, the C1 controls as UTF-8, the byte 0x9b alone, and the bidirectional controls.
controls="$(printf '\033|\302[\200-\237]|\233|\330\234|\342\200[\216\217\252-\256]|\342\201[\246-\251]')"
raw() { grep -aEq "$controls" "$1"; }

# Every command that shows what the tree holds, on a tree whose values hold each control.
sku=$(printf 'ro.boot.vendor.fenk.feature_sku=sku\342\200\256')
for command in list "get term bidi" "get term c1" "explain term" "explain --json term" features \
               "attributes term" props "props --json" values dump "dump --json" "matrix -a bold" \
               "matrix -a byte" "matrix --json -a c1" check "check --sarif" lint "lint --sarif" \
               "get nosuch bold" "explain rtl"; do
  # Word splitting makes the command's words.
  # shellcheck disable=SC2086
  "$tool" --root controls $command >"$out" 2>&1
  [ $? -le 1 ] || fail "$command: failed: $(cat -v "$out")"
  raw "$out" && fail "$command: a control reached the output raw: $(cat -v "$out")"
done
"$tool" --root controls diff --to-prop "$sku" >"$out" 2>&1
raw "$out" && fail "diff: a control reached the output raw: $(cat -v "$out")"
grep -qF -- '-term:bidi=\u202eexe.txt' "$out" || fail "diff: the value is not shown escaped: $(cat "$out")"

# JSON gives the same characters, escaped as JSON escapes them.
"$tool" --root controls matrix --json -a c1 >"$out"
grep -qF '"value": "\u009b31m"' "$out" || fail "--json: the C1 control is not the value: $(cat "$out")"
"$tool" --root controls matrix --json -a bidi >"$out"
grep -qF '"value": "\u202eexe.txt"' "$out" || fail "--json: the override is not the value: $(cat "$out")"

# CSV into a file: the exact bytes.
for attribute in bold c1 byte bidi; do
  "$tool" --root controls matrix --csv -a $attribute >"$out"
  value=$(grep '^term,' "$out" | cut -d, -f2 | tr -d '\r')
  case $attribute in
    bold) want=$(printf '\033[1mbold') ;;
    c1) want=$(printf '\302\23331m') ;;
    byte) want=$(printf '\2332J') ;;
    bidi) want=$(printf '\342\200\256exe.txt') ;;
  esac
  [ "$value" = "$want" ] || fail "--csv -a $attribute: not the exact value: $(cat -v "$out")"
done
# CSV on a terminal: escaped.
script -qec "'$tool' --root controls matrix --csv -a bold" /dev/null >"$out" 2>&1 </dev/null
raw "$out" && fail "--csv on a terminal: a control reached it raw: $(cat -v "$out")"
grep -qF 'term,\x1b[1mbold' "$out" || fail "--csv on a terminal: not escaped: $(cat -v "$out")"
exit $status
