#!/usr/bin/env bash
# The web page on the web servers its users host it on, as Debian 12
# installs them: nginx, Apache httpd, lighttpd and Caddy, and python3's
# http.server. Each runs as a process of this script's own, with its own
# configuration file (Debian's, with only the folder, the port and the
# files it writes changed), on a free port of the loopback address; never
# as a system service. For each, first as installed, then with the
# hosting guide's lines (doc/web.md) for it (taken from doc/web.md itself), the sample session
# is typed in Chromium and compared byte for byte with the native program,
# the page must be installable, and every file must come with a type the
# browser takes (web/tests/hosts_test.mjs); with the hosting guide's lines (doc/web.md), compressed
# and with the lifetimes and the policy doc/web.md promises. Last, a deploy
# behind an nginx cache that keys on the path alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
.ci/install_deps.sh web servers
source web/tools/tools_env.sh
.ci/configure web
cmake --build --preset web
.ci/configure test
cmake --build --preset test --target zinsrechner

work=$(mktemp -d)
server_pid=
started=() # every server started, by its id: all are stopped at the end, whatever failed
cleanup() {
  for pid in "${started[@]}"; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
# The servers' workers run as www-data: the site lies where they can read it.
chmod 755 "$work"
site=$work/site
cp -r build/web "$site"
chmod -R a+rX "$site"
program=$(ls "$root"/build/web-build/web/zinsrechner.wasm)

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The hosting guide's lines (doc/web.md) for server $1: the code block after "<!-- hosting: $1 -->".
readme_lines() {
  awk -v marker="<!-- hosting: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' doc/web.md | grep . || { echo "doc/web.md has no lines for $1" >&2; return 1; }
}

# Writes Debian's nginx.conf into folder $1 with its own pid and log files
# and $1/site.conf in place of the sites it ships; prints the command that
# runs it.
nginx_command() {
  sed -e "s|^pid .*|pid $1/nginx.pid;|" -e "s|^error_log .*|error_log $1/error.log;|" \
    -e "s|access_log .*|access_log off;|" -e "s|include /etc/nginx/sites-enabled/\*;|include $1/site.conf;|" \
    /etc/nginx/nginx.conf > "$1/nginx.conf"
  echo "nginx -c $1/nginx.conf -g 'daemon off;'"
}

# Writes the configuration of server $1 serving folder $2 on port $3, with
# the hosting guide's lines (doc/web.md) where $4 is "tuned"; prints the command that runs it.
configure() {
  local server=$1 folder=$2 port=$3 setup=$4 conf=$work/$1-$3
  mkdir -p "$conf"
  local lines=
  [ "$setup" = stock ] || lines=$(readme_lines "$server")
  case $server in
    nginx)
      printf 'server {\n  listen 127.0.0.1:%s;\n  root %s;\n%s\n}\n' "$port" "$folder" "$lines" > "$conf/site.conf"
      nginx_command "$conf"
      ;;
    apache)
      # What a2enmod headers does, for the hosting guide's lines (doc/web.md).
      local modules=
      [ "$setup" = stock ] || modules='Include /etc/apache2/mods-available/headers.load'
      printf '%s\n<VirtualHost 127.0.0.1:%s>\nDocumentRoot %s\n<Directory %s>\nRequire all granted\n</Directory>\n%s\n</VirtualHost>\n' \
        "$modules" "$port" "$folder" "$folder" "$lines" > "$conf/site.conf"
      sed -e "s|^Include ports.conf|Listen 127.0.0.1:$port|" \
        -e "s|^IncludeOptional sites-enabled/\*.conf|Include $conf/site.conf|" \
        /etc/apache2/apache2.conf > "$conf/apache2.conf"
      echo "env APACHE_RUN_USER=www-data APACHE_RUN_GROUP=www-data APACHE_PID_FILE=$conf/apache.pid" \
        "APACHE_RUN_DIR=$conf APACHE_LOCK_DIR=$conf APACHE_LOG_DIR=$conf" \
        "apache2 -d /etc/apache2 -f $conf/apache2.conf -DFOREGROUND"
      ;;
    lighttpd)
      sed -e "s|^server.document-root .*|server.document-root = \"$folder\"|" \
        -e "s|^server.port .*|server.port = $port\nserver.bind = \"127.0.0.1\"|" \
        -e "s|^server.pid-file .*|server.pid-file = \"$conf/lighttpd.pid\"|" \
        -e "/^server.errorlog/d" \
        -e '/use-ipv6.pl/d' /etc/lighttpd/lighttpd.conf > "$conf/lighttpd.conf"
      printf '%s\n' "$lines" >> "$conf/lighttpd.conf"
      echo "lighttpd -D -f $conf/lighttpd.conf"
      ;;
    caddy)
      [ "$setup" != stock ] || lines=file_server
      printf '{\n  admin off\n}\nhttp://127.0.0.1:%s {\n  root * %s\n%s\n}\n' "$port" "$folder" "$lines" > "$conf/Caddyfile"
      echo "env XDG_DATA_HOME=$conf XDG_CONFIG_HOME=$conf caddy run --adapter caddyfile --config $conf/Caddyfile"
      ;;
    python)
      echo "python3 -m http.server --bind 127.0.0.1 --directory $folder $port"
      ;;
  esac
}

# Starts the command line $2 in the background as server $1, and waits
# until it answers at $url.
start() {
  local log=$work/$1.log
  eval "exec $2" > "$log" 2>&1 &
  server_pid=$!
  started+=("$server_pid")
  for _ in $(seq 100); do
    curl -s -o /dev/null "$url" && return 0
    kill -0 "$server_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "the server did not start: $2"
  cat "$log"
  return 1
}

# Starts server $1 for the folder $2 as set up in $3 on a free port, and
# again on another where the port was taken between choosing and binding
# it (three tries); sets port and url.
start_on_free_port() {
  local attempt
  for attempt in 1 2 3; do
    port=$(free_port)
    url=http://127.0.0.1:$port/
    start "$1" "$(configure "$1" "$2" "$port" "$3")" && return 0
    echo "(try $attempt of 3 on port $port)"
  done
  return 1
}

stop() {
  kill "$server_pid" 2> /dev/null || true
  wait "$server_pid" 2> /dev/null || true
  server_pid=
}

failed=0
for server in nginx apache lighttpd caddy python; do
  for setup in stock tuned; do
    [ "$server" != python ] || [ "$setup" = stock ] || continue
    echo "-- $server, $setup"
    start_on_free_port "$server" "$site" "$setup"
    ZINS_PAGE_URL=$url ZINS_SITE_DIR=$site node web/tests/hosts_test.mjs headers "$setup" || failed=1
    # The two cases must run: a pattern that matches nothing passes.
    ZINS_PAGE_URL=$url ZINS_NATIVE=$root/build/test/zinsrechner \
      ZINS_SCREENSHOTS=$root/build/web-build/screenshots/$server-$setup \
      node --test --test-name-pattern='^(session sample|installable)$' \
      web/tests/browser_sessions.test.mjs web/tests/browser_offline.test.mjs \
      > "$work/cases.log" 2>&1 || failed=1
    cat "$work/cases.log"
    web/tests/ran_cases.sh "$work/cases.log" "session sample" installable || failed=1
    stop
  done
done

echo "-- a deploy behind a cache that keys on the path alone"
origin=$work/origin
mkdir -m 755 "$origin"
start_on_free_port nginx "$origin" tuned
origin_port=$port
origin_pid=$server_pid
proxy_port=$(free_port)
mkdir -p "$work/proxy"
cat > "$work/proxy/site.conf" << EOF
proxy_cache_path $work/proxy/cache keys_zone=site:1m;
server {
  listen 127.0.0.1:$proxy_port;
  location / {
    proxy_pass http://127.0.0.1:$origin_port;
    proxy_cache site;
    proxy_cache_key \$uri;
    proxy_cache_valid 200 1d;
    add_header X-Cache-Status \$upstream_cache_status;
  }
}
EOF
url=http://127.0.0.1:$proxy_port/
start proxy "$(nginx_command "$work/proxy")"
ZINS_PAGE_URL=$url ZINS_SITE_DIR=$origin node web/tests/hosts_test.mjs cache "$program" || failed=1
stop
server_pid=$origin_pid
stop
exit $failed
