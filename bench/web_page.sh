#!/usr/bin/env bash
# The web page's size and start: the WebAssembly program and the page's own
# files, raw and gzipped as a static host sends them; then, in headless
# Chromium, a first visit on a slow line (when the loading line and the
# first prompt show, what goes over the line, whether any file is fetched
# twice) and the median time to the first prompt over five warm loads.
# Needs the web build (cmake --workflow --preset web), npm and Chromium
# (.ci/install_deps.sh web).
# Usage: bench/web_page.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
site=build/web
[ -f "$site/zinsrechner.wasm" ] || { echo "no $site: run cmake --workflow --preset web" >&2; exit 1; }
gz() { gzip -9 -c "$@" | wc -c; }
total_raw=0
total_gzip=0
for file in "$site"/*; do
  raw=$(wc -c < "$file")
  packed=$(gz "$file")
  printf '%-22s %7d bytes, %6d gzip\n' "$(basename "$file")" "$raw" "$packed"
  total_raw=$((total_raw + raw))
  total_gzip=$((total_gzip + packed))
done
printf '%-22s %7d bytes, %6d gzip (each file alone)\n' "everything" "$total_raw" "$total_gzip"

(cd web && [ -d node_modules/puppeteer-core ] || npm ci --ignore-scripts --no-audit --no-fund > /dev/null)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ZINS_REQUEST_LOG=$log web/serve_page.py "$site" node bench/web_page.mjs
