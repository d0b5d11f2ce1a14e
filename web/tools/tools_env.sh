# Sourced by the scripts that build or check the page: installs the web
# tools into $ZINS_WEB_TOOLS (default build/web-tools) if that folder does
# not already hold this lock file's, and makes every node started from here
# on find them (use_tools.mjs). Sets web_tools to the folder.
web_tools=${ZINS_WEB_TOOLS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/web-tools}
"$(dirname "${BASH_SOURCE[0]}")/install_tools.sh" "$web_tools"
web_tools=$(cd "$web_tools" && pwd)
export ZINS_WEB_TOOLS=$web_tools
export NODE_OPTIONS="--import \"$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/use_tools.mjs\"${NODE_OPTIONS:+ $NODE_OPTIONS}"
