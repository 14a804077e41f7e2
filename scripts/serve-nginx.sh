#!/usr/bin/env bash
# Serves a folder over HTTP with Debian's nginx on 127.0.0.1 and a free port.
#
#   serve-nginx.sh start ROOT STATE_DIR [LOCATION_DIRECTIVES]   prints the port
#   serve-nginx.sh stop STATE_DIR                               stops it by its PID
#
# KAVRO_NGINX_PORT=N asks for that port instead of a free one (for example
# 18080, the development package server of --env=develop).
#
# Everything nginx writes (config, PID, logs, temp files) stays in STATE_DIR,
# so several servers can run side by side and none needs root. Requests are
# not logged unless LOCATION_DIRECTIVES ask for it, for example with
# "access_log STATE_DIR/access.log kavro;": the format kavro writes one line
# per request with $msec $request_time $status $body_bytes_sent $bytes_sent
# and the Range header in quotes.
set -euo pipefail

NGINX=${NGINX:-/usr/sbin/nginx}

start() {
    local root state extra
    root=$(cd "$1" && pwd)
    state=$(mkdir -p "$2" && cd "$2" && pwd)
    extra=${3:-}
    local user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    local attempt port
    local attempts=40
    [ -n "${KAVRO_NGINX_PORT:-}" ] && attempts=1
    for attempt in $(seq 1 $attempts); do
        port=${KAVRO_NGINX_PORT:-$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))}
        cat > "$state/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    log_format kavro '\$msec \$request_time \$status \$body_bytes_sent \$bytes_sent "\$http_range"';
    client_body_temp_path $state/client_body;
    proxy_temp_path $state/proxy;
    fastcgi_temp_path $state/fastcgi;
    uwsgi_temp_path $state/uwsgi;
    scgi_temp_path $state/scgi;
    types { application/x-7z-compressed 7z; }
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 10000;
    server {
        listen 127.0.0.1:$port;
        root $root;
        location / { $extra }
    }
}
CONF
        if "$NGINX" -c "$state/nginx.conf" -p "$state" -e "$state/error.log" 2>>"$state/start.log"; then
            echo "$port"
            return 0
        fi
    done
    echo "nginx did not start; see $state/start.log" >&2
    return 1
}

stop() {
    local state=$1
    [ -f "$state/nginx.pid" ] || return 0
    local pid
    pid=$(cat "$state/nginx.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$state/nginx.pid"
}

case "${1:-}" in
    start) shift; start "$@" ;;
    stop) shift; stop "$@" ;;
    *) echo "usage: $0 start ROOT STATE_DIR [LOCATION_DIRECTIVES] | stop STATE_DIR" >&2; exit 2 ;;
esac
