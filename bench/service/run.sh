#!/usr/bin/env bash
# The content service against nginx on loopback, in one run: signed-URL answers per second
# (nginx returns a static JSON answer of the same bytes) and static file throughput (nginx
# serves the same storage folder), measured with wrk at each connection count. Bounded: each
# wrk run lasts BENCH_DURATION (3s). Not a test: it prints the numbers, the ratios and the
# error counts. Usage: bench/service/run.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "${1:?usage: bench/service/run.sh BUILD_DIR}" && pwd)
EXE="$BUILD/tools/varnelar-content"
DURATION=${BENCH_DURATION:-3s}
CONNECTIONS=${BENCH_CONNECTIONS:-"100 1000"}
WRK_THREADS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
NGINX=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}

log() { printf '[bench] %s\n' "$*" >&2; }
[ -x "$EXE" ] || { log "no $EXE: build first"; exit 1; }
command -v wrk >/dev/null || { log "wrk is not installed (Debian package wrk)"; exit 1; }
[ -x "$NGINX" ] || { log "nginx is not installed (Debian package nginx-light)"; exit 1; }
command -v curl >/dev/null || { log "curl is not installed"; exit 1; }
# 1,000 connections on each side need more descriptors than some shells allow by default.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

WORK=$(mktemp -d /tmp/varnelar-bench-XXXXXX)
chmod 755 "$WORK"
SERVICE_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$SERVICE_PID" ] && kill -TERM "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill -QUIT "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$(( 20000 + RANDOM % 20000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  log "no free port found"; exit 1
}

# Content, certificates, keys and the service.
"$EXE" sample --out "$WORK/src" >/dev/null
"$EXE" publish --src "$WORK/src" --out "$WORK/storage" >/dev/null
"$EXE" dev-cert --out "$WORK/certs" >/dev/null
KEY="_Bench$(head -c 13 /dev/urandom | od -An -tx1 | tr -d ' \n')"
KEY=${KEY:0:33}
echo "$KEY" > "$WORK/keys.txt"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/signing.key"
cat > "$WORK/service.json" <<JSON
{"http": "127.0.0.1:0", "https": "127.0.0.1:0",
 "cert_file": "certs/server.pem", "key_file": "certs/server.key",
 "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 900,
 "hosts": {"content_cdn": "content-cdn.varnelar.test", "catalogue_cdn": "catalogue-cdn.varnelar.test"}}
JSON
"$EXE" serve --storage "$WORK/storage" --config "$WORK/service.json" > "$WORK/service.log" 2>&1 &
SERVICE_PID=$!
SERVICE=""
for _ in $(seq 1 100); do
  SERVICE=$(sed -n 's/^listening http \(127\.0\.0\.1:[0-9]*\)$/\1/p' "$WORK/service.log")
  [ -n "$SERVICE" ] && break
  kill -0 "$SERVICE_PID" 2>/dev/null || { cat "$WORK/service.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$SERVICE" ] || { log "the service did not start"; exit 1; }

# The request: the app's bulk form for every content file, byte for byte.
NAMES=$(sed -n 's/.*"items":\[\(.*\)\],"update".*/\1/p' "$WORK/storage/convertcsv.json" |
  sed 's/{"assets_name":"\([^"]*\)"}/"\1"/g; s/,/, /g')
enc() { local s="$1" out="" c i; for (( i=0; i<${#s}; i++ )); do c=${s:i:1}
  case "$c" in [a-zA-Z0-9.~_-]) out+="$c" ;; *) out+=$(printf '%%%02X' "'$c") ;; esac; done; echo "$out"; }
BODY="key=$(enc "$KEY")&app=VarnelAR&device=Android&version=v1&filepath=$(enc "[$NAMES]")"
ENDPOINT=/api/v1/getFileSignedUrl
curl -sf -o "$WORK/answer.json" -H 'Content-Type: application/x-www-form-urlencoded' \
  --data-binary "$BODY" "http://$SERVICE$ENDPOINT"
FILE=/VarnelApps/VarnelAR/content/bundles/varnelar_tidegrid_vr
cat > "$WORK/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "$BODY"
LUA

# nginx: the same storage folder, and the same answer bytes as a static reply.
NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx/tmp"
ANSWER=$(sed "s/\\\\/\\\\\\\\/g; s/'/\\\\'/g" "$WORK/answer.json")
cat > "$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 8192; }
http {
  access_log $WORK/nginx/access.log;
  client_body_temp_path $WORK/nginx/tmp;
  proxy_temp_path $WORK/nginx/tmp;
  fastcgi_temp_path $WORK/nginx/tmp;
  uwsgi_temp_path $WORK/nginx/tmp;
  scgi_temp_path $WORK/nginx/tmp;
  sendfile on;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location /VarnelApps/VarnelAR/ { alias $WORK/storage/; }
    location = $ENDPOINT { default_type application/json; return 200 '$ANSWER'; }
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$NGINX_PORT$FILE" && break
  sleep 0.1
done
NGINX_ANSWER=$(curl -sf -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$BODY" \
  "http://127.0.0.1:$NGINX_PORT$ENDPOINT" | wc -c)
SERVICE_ANSWER=$(wc -c < "$WORK/answer.json")
[ "$NGINX_ANSWER" = "$SERVICE_ANSWER" ] || { log "nginx answer is $NGINX_ANSWER bytes, the service's $SERVICE_ANSWER"; exit 1; }
cmp -s <(curl -sf "http://127.0.0.1:$NGINX_PORT$FILE") "$WORK/storage/${FILE#/VarnelApps/VarnelAR/}" ||
  { log "nginx does not serve the storage file"; exit 1; }

# wrk output -> "requests/s MB/s errors"
measure() {
  local out rps mbs err
  out=$(timeout 60 wrk -t"$WRK_THREADS" -c"$1" -d"$DURATION" "${@:3}" "$2")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  mbs=$(awk '/^Transfer\/sec:/ {v=$2; if (v ~ /GB$/) v=v*1024; else if (v ~ /KB$/) v=v/1024; else v=v+0; print v}' <<<"$out")
  err=$(awk '/Socket errors:/ {gsub(",", ""); s+=$4+$6+$8+$10} /Non-2xx or 3xx/ {s+=$5} END {print s+0}' <<<"$out")
  echo "$rps $mbs $err"
}

log "$(nproc) cores, wrk $WRK_THREADS threads, $DURATION per run; answer $SERVICE_ANSWER bytes, file $(stat -c %s "$WORK/storage/${FILE#/VarnelApps/VarnelAR/}") bytes"
printf '%-10s %6s %14s %14s %7s %12s %12s %16s\n' test conns "service req/s" "nginx req/s" ratio \
  "service MB/s" "nginx MB/s" "errors svc/nginx"
for c in $CONNECTIONS; do
  for kind in signed-url static; do
    if [ "$kind" = signed-url ]; then
      s=$(measure "$c" "http://$SERVICE$ENDPOINT" -s "$WORK/post.lua")
      n=$(measure "$c" "http://127.0.0.1:$NGINX_PORT$ENDPOINT" -s "$WORK/post.lua")
    else
      s=$(measure "$c" "http://$SERVICE$FILE")
      n=$(measure "$c" "http://127.0.0.1:$NGINX_PORT$FILE")
    fi
    read -r srps smbs serr <<<"$s"
    read -r nrps nmbs nerr <<<"$n"
    printf '%-10s %6s %14.0f %14.0f %7.2f %12.1f %12.1f %16s\n' "$kind" "$c" "$srps" "$nrps" \
      "$(awk -v a="$srps" -v b="$nrps" 'BEGIN {print (b > 0 ? a / b : 0)}')" "$smbs" "$nmbs" "$serr/$nerr"
  done
done
