# Sourced by the report's tests: opens pages in Debian's chromium, headless, with a fresh
# profile, no network services and nothing kept, as a user opening an attached page would.

# browse URL ARG...: runs chromium on URL with ARGs, in a window of $WINDOW (1600,1200 unless set).
browse() {
  url=$1
  shift
  profile=$(mktemp -d) || return 1
  # The sandbox needs an unprivileged user; as root chromium refuses to start with it.
  sandbox=""
  [ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
  timeout 120 chromium --headless $sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --window-size="${WINDOW:-1600,1200}" "$@" "$url" 2>"$profile.log"
  status=$?
  [ $status -eq 0 ] || { echo "chromium failed on $url ($status):" >&2; tail -5 "$profile.log" >&2; }
  rm -rf "$profile" "$profile.log"
  return $status
}

# dom URL OUT: writes the page's DOM after its scripts ran to OUT.
dom() { browse "$1" --dump-dom >"$2"; }

# screenshot URL PNG: paints the page, once its scripts ran, into PNG.
screenshot() { browse "$1" --screenshot="$2" >/dev/null; }

# measured HTML SCRIPT OUT: opens a copy of the page HTML with SCRIPT run after its own, which
# writes what it measures of the drawn page into the body's data attributes, and writes the DOM
# to OUT; measure DOM NAME then gives the body's data-NAME.
measured() {
  # awk -v reads backslashes as escapes: SCRIPT must hold none.
  awk -v script="$2" '{ i = index($0, "</body>")
    if (i) $0 = substr($0, 1, i - 1) "<script>" script "</script>" substr($0, i)
    print }' "$1" >"$3.html" || return 1
  dom "file://$3.html" "$3"
}
measure() { grep -o "<body[^>]* data-$2=\"[^\"]*\"" "$1" | sed 's/.*="\(.*\)"$/\1/'; }

# heads DOM: one line per column head drawn: its variant's number and label.
heads() {
  grep -o '<div class="col[^"]*"[^>]*data-variant="[0-9]*"[^>]*><span class="n">[0-9]*</span>[^<]*' "$1" |
    sed 's/.*<span class="n">\([0-9]*\)<\/span>/\1\t/'
}

# cells DOM: one line per matrix cell drawn, tab-separated: feature, variant, state, class,
# text (the page's own markup, so names and values here must need no escaping).
cells() {
  grep -o '<div class="cell[^"]*" data-feature="[^"]*" data-variant="[0-9]*" data-state="[a-z]*"[^>]*>[^<]*' "$1" |
    sed 's/^<div class="\([^"]*\)" data-feature="\([^"]*\)" data-variant="\([0-9]*\)" data-state="\([a-z]*\)"[^>]*>\(.*\)$/\2\t\3\t\4\t\1\t\5/'
}

# as_csv DOM: the drawn matrix as matrix --csv writes it, without the CRs: the header from
# the column titles, then per row, in the page's order, 1, 0 or empty; with an attribute
# shown, its value (quoted as RFC 4180 quotes it) or empty for the default.
as_csv() {
  titles=$(grep -o 'data-variant="[0-9]*" title="[^"]*"' "$1" | sed 's/.*title="\(.*\)"$/\1/' | paste -sd, -)
  echo "feature,$titles"
  cells "$1" | awk -F'\t' '
    $1 != row { if (row != "") print line; row = $1; line = $1 }
    {
      if ($4 ~ /value/) v = ($5 == "\"\"" ? "" : $5)
      else if ($4 ~ /default/) v = ""
      else v = ($3 == "supported" ? "1" : $3 == "unsupported" ? "0" : "")
      if (v ~ /[,"]/) { gsub(/"/, "\"\"", v); v = "\"" v "\"" }
      line = line "," v
    }
    END { if (row != "") print line }'
}

# rows DOM: the feature names of the rows drawn, in order.
rows() {
  grep -o '<div class="name[^"]*"[^>]*data-feature="[^"]*"' "$1" | sed 's/.*data-feature="\([^"]*\)"$/\1/'
}
