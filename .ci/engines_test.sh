#!/usr/bin/env bash
# The web page in the browser engines other than Chromium, as their users
# meet it: Firefox ESR (driven over WebDriver BiDi) and WebKitGTK, the
# engine family of Safari (driven over WebDriver, under Xvfb). In each,
# the sessions typed at the keyboard give the native program's bytes, the
# dialogue shows whole at every width from 320 px and at every text size,
# a click types, and a paste through the clipboard works; in Firefox the
# console's own cases pass as in Chromium. Screenshots go to
# build/web-build/screenshots, named by engine.
# Usage: .ci/engines_test.sh [firefox|webkit]... (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=(firefox webkit)
.ci/install_deps.sh web "${engines[@]}"
source web/tools/tools_env.sh
.ci/configure web
cmake --build --preset web
.ci/configure test
cmake --build --preset test --target zinsrechner
for engine in "${engines[@]}"; do
  echo "-- the page in $engine"
  case $engine in
    firefox)
      (cd web && ZINS_ENGINE=firefox node --test tests/console.test.mjs)
      ZINS_ENGINE=firefox ZINS_SITE_DIR=$root/build/web ZINS_NATIVE=$root/build/test/zinsrechner \
        ZINS_SCREENSHOTS=$root/build/web-build/screenshots \
        web/tools/serve_page.py build/web node --test --test-concurrency=1 web/tests/browser_sessions.test.mjs \
          web/tests/browser_widths.test.mjs web/tests/browser_keys.test.mjs web/tests/browser_first_screen.test.mjs \
          web/tests/browser_files.test.mjs
      ;;
    webkit)
      ZINS_ENGINE=webkit ZINS_SITE_DIR=$root/build/web ZINS_NATIVE=$root/build/test/zinsrechner \
        ZINS_SCREENSHOTS=$root/build/web-build/screenshots xvfb-run -a -s '-screen 0 1280x1024x24' \
        web/tools/serve_page.py build/web node --test --test-concurrency=1 web/tests/browser_sessions.test.mjs \
          web/tests/browser_widths.test.mjs web/tests/browser_keys.test.mjs web/tests/browser_first_screen.test.mjs \
          web/tests/browser_files.test.mjs
      ;;
    *) echo "no engine '$engine'" >&2; exit 2 ;;
  esac
done
