#!/usr/bin/env bash
# Mutation testing of the page's modules with Stryker: each mutant of a
# module is switched on in turn, and the module's checks must fail on it.
#   console:          site/console.mjs, announcer.mjs and screen.mjs, judged in headless Chromium by the
#                     console's own cases (tests/console.test.mjs, seconds)
#                     and then by the page's checks that use the console
#                     (about 35 s; see stryker/mutant_checks.sh);
#   line_discipline:  site/line_discipline.mjs and site/code_page.mjs, by their table tests under
#                     node (a second a mutant).
# A mutant that survives is a behaviour no check pins, or a change that
# alters nothing a user or a check can see; the report says which lines.
# The report goes to build/stryker/MODULE.json and the terminal.
#
# Usage: web/tools/mutate_page.sh console|line_discipline [CONCURRENCY]
# Needs what .ci/web_test.sh needs (.ci/install_deps.sh web); Stryker
# itself comes from npm.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
module=${1:-}
concurrency=${2:-2}
case $module in
  console | line_discipline) ;;
  *)
    echo "usage: web/tools/mutate_page.sh console|line_discipline [CONCURRENCY]" >&2
    exit 2
    ;;
esac
[[ $concurrency =~ ^[1-9][0-9]*$ ]] || { echo "CONCURRENCY must be a whole number from 1: $concurrency" >&2; exit 2; }

source web/tools/tools_env.sh
if [ "$module" = console ]; then
  .ci/configure web
  cmake --build --preset web > /dev/null
  .ci/configure test
  cmake --build --preset test --target zinsrechner > /dev/null
  export ZINS_WASM=$root/build/web-build/web/zinsrechner.wasm ZINS_NATIVE=$root/build/test/zinsrechner
fi
# Stryker, and the TypeScript it reads tsconfig.json with, in a folder of
# their own: not among the checks' packages, which CI installs.
tool=$root/build/stryker/tool
[ -x "$tool/node_modules/.bin/stryker" ] ||
  npm install --prefix "$tool" --no-audit --no-fund --no-save @stryker-mutator/core@9.5.1 typescript@5.9.3 > /dev/null
cd web
"$tool/node_modules/.bin/stryker" run "tools/stryker/$module.json" --concurrency "$concurrency"
