#!/bin/sh
# lint's and check's SARIF, for relative and absolute roots and for paths that need encoding,
# encodes them and passes Microsoft's SARIF validator (@microsoft/sarif-multitool) with no error.
# The validator is installed from the npm registry into CACHE once; without npm or the registry
# the rest is skipped, saying why.
# Usage: sarif_valid.sh FENKCONFIG CACHE, run from tools/tests.
set -u
tool=$1
cache=$2
validator=$cache/node_modules/.bin/sarif-multitool
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
export LC_ALL=C
unset ANDROID_PRODUCT_OUT

# A tree whose folder needs percent-encoding, with a finding of each kind of location.
odd="$work/my tree%#"
cp -r trees/traps "$odd"
printf '[camera]\nfenk-support = yes\n' >>"$odd/vendor/etc/fenk_config_pro.ini"
here=$(pwd)
n=0
sarif() {  # OPTION...: one SARIF log of the tool, whatever its exit status
  n=$((n + 1))
  "$tool" "$@" --sarif >"$work/$n.sarif" 2>/dev/null
  [ -s "$work/$n.sarif" ] || { echo "no SARIF from: $*"; exit 1; }
}
sarif --root trees/typos lint
sarif --root "$here/trees/typos" lint
sarif --root "$odd" --props trees/traps.props lint
sarif --root trees/traps --props trees/traps.props check
sarif --root "$here/../../examples/device" --props ../../examples/device/device.props check
sarif --root "$odd" --props trees/traps.props check
# Each of the folder's odd characters percent-encoded, in lint's URIs and in check's.
for log in 3 6; do
  grep -qF '/my%20tree%25%23/' "$work/$log.sarif" || { echo "a URI is not percent-encoded: $log.sarif"; exit 1; }
done

if [ ! -x "$validator" ]; then
  command -v npm >/dev/null || { echo "skipped: no npm to install @microsoft/sarif-multitool"; exit 77; }
  mkdir -p "$cache" || exit 1
  if ! timeout 600 npm install --prefix "$cache" --no-audit --no-fund --silent @microsoft/sarif-multitool@5 \
      >"$cache/npm.log" 2>&1; then
    echo "skipped: npm cannot install @microsoft/sarif-multitool from its registry:"
    tail -3 "$cache/npm.log"
    exit 77
  fi
fi

# The validator's own threads would take every CPU of a shared machine.
(cd "$work" && "$validator" validate --threads 2 --output validation.sarif ./*.sarif) >"$work/log" 2>&1
if [ ! -s "$work/validation.sarif" ]; then
  echo "skipped: the validator did not run:"
  tail -5 "$work/log"
  exit 77
fi
if grep -q '"level": "error"' "$work/validation.sarif"; then
  echo "the validator finds errors:"
  grep ': error ' "$work/log"
  exit 1
fi
exit 0
