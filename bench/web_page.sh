#!/usr/bin/env bash
# The web page's size and start: each file of the site, raw and as its
# pre-compressed gzip and brotli copies (zinsrechner-*.js is the program as
# JavaScript, for browsers without WebAssembly); then, in headless
# Chromium, a first visit on a slow line, with gzip and with brotli, as
# WebAssembly and as JavaScript (when the first question shows, when the
# console takes keys, when the program is ready, what goes over the line,
# the least time the line allows for it,
# whether any file is fetched twice), the median time to the first prompt
# over five warm loads, a paste of 1,000 and 10,000 lines, and a file of
# 100 MB of blank lines as the program's input, against the native
# program (the release build's, else the test build's).
# Needs the web build (cmake --workflow --preset web), npm and Chromium
# (.ci/install_deps.sh web).
# Usage: bench/web_page.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
site=build/web
[ -f "$site/index.html" ] || { echo "no $site: run cmake --workflow --preset web" >&2; exit 1; }
size() { if [ -f "$1" ]; then wc -c < "$1"; else echo 0; fi; }
total_raw=0
total_gzip=0
total_brotli=0
for file in "$site"/*; do
  [ -f "$file" ] || continue
  case $file in *.gz | *.br) continue ;; esac
  raw=$(size "$file")
  # The copies the build wrote, else the file itself (a server sends it so).
  gzip=$(size "$file.gz")
  [ "$gzip" -gt 0 ] || gzip=$raw
  brotli=$(size "$file.br")
  [ "$brotli" -gt 0 ] || brotli=$gzip
  printf '%-28s %7d bytes, %6d gzip, %6d brotli\n' "$(basename "$file")" "$raw" "$gzip" "$brotli"
  total_raw=$((total_raw + raw))
  total_gzip=$((total_gzip + gzip))
  total_brotli=$((total_brotli + brotli))
done
printf '%-28s %7d bytes, %6d gzip, %6d brotli\n' "everything" "$total_raw" "$total_gzip" "$total_brotli"

source web/tools/tools_env.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ZINS_ENCODINGS=gzip ZINS_REQUEST_LOG=$log web/tools/serve_page.py "$site" node bench/web_page.mjs first-visit
ZINS_ENCODINGS=br,gzip ZINS_REQUEST_LOG=$log web/tools/serve_page.py "$site" node bench/web_page.mjs
# A file as the program's input, against the native program on it.
native=build/release/zinsrechner
[ -x "$native" ] || native=build/test/zinsrechner
ZINS_NATIVE=$native ZINS_REQUEST_LOG=$log web/tools/serve_page.py "$site" node bench/web_page.mjs files
