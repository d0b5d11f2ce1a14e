#!/usr/bin/env bash
# The web page's size and start: the WebAssembly program raw and gzipped, the
# page's own scripts, and the median time from navigation to the first prompt
# over five warm loads in headless Chromium. Needs the web build
# (cmake --workflow --preset web), npm and Chromium (.ci/install_deps.sh web).
# Usage: bench/web_page.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
site=build/web
[ -f "$site/zinsrechner.wasm" ] || { echo "no $site: run cmake --workflow --preset web" >&2; exit 1; }
gz() { gzip -9 -c "$@" | wc -c; }
printf 'zinsrechner.wasm:        %7d bytes, %6d gzip\n' "$(wc -c < $site/zinsrechner.wasm)" "$(gz $site/zinsrechner.wasm)"
printf 'page scripts (page.mjs, wasi_host.mjs, offline.js, index.html): %d bytes, %d gzip\n' \
  "$(cat $site/page.mjs $site/wasi_host.mjs $site/offline.js $site/index.html | wc -c)" \
  "$(gz $site/page.mjs $site/wasi_host.mjs $site/offline.js $site/index.html)"
printf 'program and host:        %7d gzip (wasm, wasi_host.mjs, page.mjs)\n' \
  "$(($(gz $site/zinsrechner.wasm) + $(gz $site/wasi_host.mjs) + $(gz $site/page.mjs)))"
printf 'terminal (xterm.mjs, xterm.css): %d gzip\n' "$(gz $site/xterm.mjs $site/xterm.css)"

work=build/web-test
mkdir -p "$work"
cp web/package.json web/package-lock.json web/chromium.mjs bench/web_page.mjs "$work"/
[ -d "$work/node_modules/puppeteer-core" ] ||
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund > /dev/null)
web/serve_page.py "$site" node "$work/web_page.mjs"
