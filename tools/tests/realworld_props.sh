#!/bin/sh
# Each real property file from the shared folder, with the example device's properties added
# in the file's own form (build.prop or getprop lines, its line ends), must give the example's
# listing: whatever else a real file holds, the reader takes it and the later values win.
# Usage: realworld_props.sh FENKCONFIG CHECKOUT. Exits 77 (skipped) without the shared folder.
set -u
tool=$1
checkout=$2
shared=""
for candidate in "$checkout/../shared/realworld/props" /work/shared/realworld/props; do
  if [ -d "$candidate" ]; then shared=$candidate; break; fi
done
if [ -z "$shared" ]; then
  echo "no shared/realworld/props beside the checkout or in /work/shared"
  exit 77
fi
example=$checkout/examples/device
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export LC_ALL=C
unset ANDROID_PRODUCT_OUT
cr=$(printf '\r')

"$tool" --root "$example" --props "$example/device.props" list >"$dir/expected" || exit 1
failed=0
for file in "$shared"/*; do
  [ "$(basename "$file")" = README.md ] && continue
  combined=$dir/combined
  cp "$file" "$combined"
  form=$(awk '!/^[ \t\r]*(#|$)/ { print substr($0, 1, 1) == "[" ? "getprop" : "build.prop"; exit }' "$file")
  eol='\n'
  head -n 1 "$file" | grep -q "$cr\$" && eol='\r\n'
  [ -n "$(tail -c 1 "$file")" ] && printf "$eol" >>"$combined"
  while IFS= read -r line; do
    [ "$form" = build.prop ] && line=$(printf '%s\n' "$line" | sed 's/^\[\(.*\)\]: \[\(.*\)\]$/\1=\2/')
    printf "%s$eol" "$line" >>"$combined"
  done <"$example/device.props"
  "$tool" --root "$example" --props "$combined" list >"$dir/actual" 2>"$dir/err"
  status=$?
  if [ $status -ne 0 ] || [ -s "$dir/err" ] || ! cmp -s "$dir/expected" "$dir/actual"; then
    echo "$(basename "$file") ($form): exit $status"
    cat "$dir/err"
    diff "$dir/expected" "$dir/actual"
    failed=1
  fi
done
exit $failed
