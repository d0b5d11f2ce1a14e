#!/usr/bin/env bash
# Installs the web page's build tools and checks (web/package.json, at the
# versions of web/package-lock.json) into a folder outside the source tree:
#   web/tools/install_tools.sh [FOLDER]          (default: build/web-tools)
#   web/tools/install_tools.sh --check FOLDER    whether FOLDER holds them
# The build and the checks find them there through web/tools/use_tools.mjs
# (node --import), which reads the folder from $ZINS_WEB_TOOLS. This is the
# only step that needs the npm registry; a folder that already holds this
# lock file's packages is left as it is.
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
check=
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
folder=${1:-$web/../build/web-tools}
installed() {
  cmp -s "$web/package-lock.json" "$folder/installed-lock.json" && cmp -s "$web/package.json" "$folder/package.json"
}
if [ -n "$check" ]; then
  installed && exit 0
  echo "The web page's build tools are missing or older than web/package-lock.json in $folder." \
       "Install them (this needs the npm registry): web/tools/install_tools.sh $folder" >&2
  exit 1
fi
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
# The four type-checking projects, as the tools folder sees them: the same
# files, with the tools' types found in this folder.
for project in tsconfig.json tsconfig.worker.json tsconfig.node.json tsconfig.browser_test.json; do
  cat > "$folder/$project" <<JSON
{
  "extends": "$web/$project",
  "compilerOptions": {
    "typeRoots": ["$folder/node_modules/@types"],
    "paths": {"*": ["$folder/node_modules/@types/*", "$folder/node_modules/*"]}
  }
}
JSON
done
installed && exit 0
if ! command -v npm > /dev/null; then
  echo "install_tools.sh: npm is missing. On Debian: apt-get install nodejs npm" >&2
  exit 1
fi
rm -f "$folder/installed-lock.json"
cp "$web/package.json" "$web/package-lock.json" "$folder/"
log=$folder/npm-ci.log
if ! (cd "$folder" && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund > "$log" 2>&1); then
  tail -n 20 "$log" >&2
  echo "install_tools.sh: npm could not install the web tools into $folder from the npm registry" \
       "(whole log: $log). A machine without a network can take npm's cache (~/.npm), or a folder" \
       "this script filled, from a machine with one." >&2
  exit 1
fi
# Written last: it marks the folder as complete for this lock file.
cp "$web/package-lock.json" "$folder/installed-lock.json"
