#!/usr/bin/env bash
# The web page: builds it (cmake --workflow --preset web), runs the whole
# end-to-end suite on the WebAssembly program under node through the page's
# own host (and on the same program translated to JavaScript, as browsers
# without WebAssembly run it), and the unit tests built for WebAssembly under node's WASI; then
# the page's own checks (the line discipline's, the host's and the
# console's cases under node's test runner, the console's on a page of its
# own in Chromium; TypeScript's checker and eslint), and serves the page
# on this machine to use it in headless Chromium (web/tests/browser_*.test.mjs, the files at once) as a
# desktop, a phone, a screen reader and the keyboard alone, failing to
# start, on a line that stands still and across a new version, comparing
# every byte with the native program's on a terminal. Screenshots go to
# build/web-build/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
.ci/install_deps.sh web
source web/tools/tools_env.sh
[ -x /usr/bin/chromium ] || { echo "no /usr/bin/chromium (Debian package chromium)"; exit 1; }
.ci/configure web
cmake --build --preset web
.ci/configure test
cmake --build --preset test --target end_to_end_tests zinsrechner

echo "-- the program is WebAssembly 1.0: no operator or global of a later feature"
# wabt's validator, with every feature after 1.0 that it enables by default
# switched off; a module with a sign-extension operator shows that it
# refuses one.
mvp_only=(--disable-mutable-globals --disable-saturating-float-to-int --disable-sign-extension
  --disable-simd --disable-multi-value --disable-bulk-memory --disable-reference-types)
wasm-validate "${mvp_only[@]}" build/web-build/web/zinsrechner.wasm ||
  { echo "build/web-build/web/zinsrechner.wasm uses more than WebAssembly 1.0"; exit 1; }
newer=$(mktemp -d)
printf '(module (func (param i32) (result i32) local.get 0 i32.extend8_s))' > "$newer/newer.wat"
wat2wasm "$newer/newer.wat" -o "$newer/newer.wasm"
if wasm-validate "${mvp_only[@]}" "$newer/newer.wasm" 2> /dev/null; then
  echo "the WebAssembly 1.0 check takes a module with i32.extend8_s"
  exit 1
fi
rm -rf "$newer"

echo "-- the unit tests built for WebAssembly, under node"
.ci/configure web-tests
cmake --build --preset web-tests
ctest --preset web-tests

echo "-- the end-to-end tests on the WebAssembly program under node, and on it as JavaScript"
ZINS_PROGRAM=$root/build/web-build/zinsrechner-node build/test/end_to_end_tests
ZINS_PROGRAM=$root/build/web-build/zinsrechner-node-js build/test/end_to_end_tests

echo "-- the page's modules: line discipline, console and host cases, types, lint"
node --test web/tests/code_page.test.mjs web/tests/file_input.test.mjs web/tests/reload.test.mjs web/tests/announcer.test.mjs web/tests/screen.test.mjs web/tests/line_discipline.test.mjs web/tests/console.test.mjs web/tests/wasi_host.test.mjs \
  web/tests/check_baseline.test.mjs web/tests/loader.test.mjs web/tests/build_site.test.mjs web/tests/use_tools.test.mjs
for project in tsconfig.json tsconfig.worker.json tsconfig.node.json tsconfig.browser_test.json; do
  node "$web_tools/node_modules/typescript/bin/tsc" -p "$web_tools/$project"
done
(cd web && node "$web_tools/node_modules/eslint/bin/eslint.js" .)

echo "-- the page in Chromium, as its users meet it"
ZINS_SITE_DIR=$root/build/web \
  ZINS_NATIVE=$root/build/test/zinsrechner ZINS_SCREENSHOTS=$root/build/web-build/screenshots \
  web/tools/serve_page.py build/web node --test web/tests/browser_*.test.mjs

echo "-- the page's benchmark script"
bench/web_page.sh
