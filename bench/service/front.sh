#!/usr/bin/env bash
# nginx in front of the content service (the site `varnelar-content nginx-conf` writes, signed
# files checked by auth_request) against the service alone, in one run, with as many nginx
# workers as service threads:
#  - a whole `varnelar sync` of FILES extra content files of KB each, over TLS as the app does;
#  - raw download throughput with wrk: one large file on the static route (plain and TLS),
#    and a content file and the small catalogue on the signed route, where nginx asks the
#    service for every request;
#  - the service's CPU time per run: what the front takes off it.
# Every part checks that its work happened (files whole, 0 errors, non-2xx 0) and the script
# exits 1 otherwise. Not a test. Usage: bench/service/front.sh BUILD_DIR [FILES] [KB] [LARGE_MB]
set -euo pipefail

BUILD=$(cd "${1:?usage: bench/service/front.sh BUILD_DIR [FILES] [KB] [LARGE_MB]}" && pwd)
FILES=${2:-100}
KB=${3:-1024}
LARGE_MB=${4:-64}
CONTENT="$BUILD/tools/varnelar-content"
APP="$BUILD/cli/varnelar"
DURATION=${BENCH_DURATION:-3s}
WRK_THREADS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
SERVER_THREADS=${BENCH_SERVER_THREADS:-$(( $(nproc) - WRK_THREADS > 2 ? $(nproc) - WRK_THREADS : 2 ))}
NGINX=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}

log() { printf '[bench] %s\n' "$*" >&2; }
for exe in "$CONTENT" "$APP"; do [ -x "$exe" ] || { log "no $exe: build first"; exit 1; }; done
command -v wrk >/dev/null || { log "wrk is not installed (Debian package wrk)"; exit 1; }
[ -x "$NGINX" ] || { log "nginx is not installed (Debian package nginx)"; exit 1; }
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

WORK=$(mktemp -d /tmp/varnelar-bench-front.XXXXXX)
SERVICE_PID=""
NGINX_PID=""
# Failures go to a file: some are found in subshells.
fail() { log "FAILED: $*"; echo "$*" >> "$WORK/failed"; }
cleanup() {
  [ -n "$NGINX_PID" ] && kill -QUIT "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  [ -n "$SERVICE_PID" ] && kill -TERM "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
port() { while :; do p=$((20000 + RANDOM % 20000)); (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo $p; return; }; done; }
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; log "nothing on port $1"; exit 1; }
source "$(dirname "$0")/../../scripts/content_service.sh"
# nginx cannot report a port it picked: it gets ones that were free a moment ago.
NGX_HTTP=$(port); NGX_TLS=$(port)
[ "$NGX_HTTP" != "$NGX_TLS" ] || { log "port clash, run again"; exit 1; }

"$CONTENT" sample --out "$WORK/source" >/dev/null
"$CONTENT" publish --src "$WORK/source" --out "$WORK/storage" >/dev/null
"$CONTENT" dev-cert --out "$WORK/certs" >/dev/null
echo "_0123456789abcdef0123456789abcdef" > "$WORK/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/signing.key"

# Extra content files listed in the catalogue, and one large file for raw throughput.
names=()
for i in $(seq -w 1 "$FILES"); do
  head -c $((KB * 1024)) /dev/urandom > "$WORK/storage/content/bundles/bench_$i"
  names+=("bench_$i")
done
python3 - "$WORK/storage/convertcsv.json" "${names[@]}" <<'PY'
import json, sys
path, names = sys.argv[1], sys.argv[2:]
doc = {"data": [{"items": [{"assets_name": n} for n in names], "update": "bench"}]}
open(path, "w").write(json.dumps(doc, separators=(",", ":")))
PY
head -c $((LARGE_MB * 1024 * 1024)) /dev/urandom > "$WORK/storage/content/bundles/large"

svc_hosts="\"content_cdn\":\"cdn.test\",\"catalogue_cdn\":\"catalogue.test\""
echo "{\"http\":\"127.0.0.1:0\",\"https\":\"127.0.0.1:0\",\"threads\":$SERVER_THREADS,\"cert_file\":\"certs/server.pem\",\"key_file\":\"certs/server.key\",\"api_keys_file\":\"api.key\",\"signing_key_file\":\"signing.key\",\"url_ttl_seconds\":900,\"hosts\":{$svc_hosts}}" > "$WORK/service.json"
content_service_start "$CONTENT" "$WORK/service.json" /dev/null --storage "$WORK/storage" || exit 1
SERVICE_PID=$SERVICE SVC_HTTP=$HTTP_PORT SVC_TLS=$HTTPS_PORT

"$CONTENT" nginx-conf --storage "$WORK/storage" --service "http://127.0.0.1:$SVC_HTTP" \
  --listen "127.0.0.1:$NGX_HTTP" --listen-tls "127.0.0.1:$NGX_TLS" --cert "$WORK/certs/server.pem" \
  --key "$WORK/certs/server.key" --standalone "$WORK/nginx" --workers "$SERVER_THREADS" \
  --out "$WORK/nginx/nginx.conf"
# nginx logs every request; so does the service (to /dev/null above): keep nginx's cheap too.
sed -i 's|access_log .*|access_log off;|' "$WORK/nginx/nginx.conf"
GLOBALS="daemon off; worker_rlimit_nofile 20000;"
[ "$(id -u)" = 0 ] && GLOBALS="$GLOBALS user root;"
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g "$GLOBALS" 2>"$WORK/nginx.err" &
NGINX_PID=$!
for p in $NGX_HTTP $NGX_TLS; do wait_port "$p"; done

# CPU seconds the service has used so far.
service_cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$SERVICE_PID/stat"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }

# --- Sync: the same app, against the service alone and with nginx in front; DEVICES copies at
# once, each with its own data folder, timed from the first start to the last end.
now_s() { date +%s.%N; }
sync_run() { # side api_host storage_host devices -> "seconds bytes service_cpu"
  local side=$1 devices=$4 cpu0 t0 t1 i pids=() bytes=0
  local hosts="\"dev_api\":\"$2\",\"prod_api\":\"$2\",\"dev_storage\":\"$3\",\"prod_storage\":\"$3\",$svc_hosts"
  for (( i = 0; i < devices; i++ )); do
    rm -rf "$WORK/app-$side-$i" "$WORK/data-$side-$i"
    echo "{\"stage\":\"I\",\"api_get_file\":\"GET_MULT_DEV\",\"api_key_file\":\"api.key\",\"hosts\":{$hosts},\"ca_file\":\"certs/ca.pem\",\"platform\":\"other\",\"app_data\":\"app-$side-$i\",\"persistent_data\":\"data-$side-$i\",\"clear_cache\":true}" > "$WORK/app-$side-$i.json"
  done
  cpu0=$(service_cpu)
  t0=$(now_s)
  for (( i = 0; i < devices; i++ )); do
    "$APP" sync --config "$WORK/app-$side-$i.json" > "$WORK/sync-$side-$i.out" 2>&1 &
    pids+=($!)
  done
  for (( i = 0; i < devices; i++ )); do
    wait "${pids[$i]}" || fail "$side sync $i: $(tail -n 2 "$WORK/sync-$side-$i.out")"
  done
  t1=$(now_s)
  for (( i = 0; i < devices; i++ )); do
    local dir="$WORK/app-$side-$i" got n
    got=$(find "$dir" -name 'bench_*' -size "${KB}k" 2>/dev/null | wc -l)
    [ "$got" = "$FILES" ] || fail "$side sync $i: $got of $FILES content files arrived"
    for n in "${names[@]:0:3}"; do
      cmp -s "$(find "$dir" -name "$n" | head -n 1)" "$WORK/storage/content/bundles/$n" ||
        fail "$side sync $i: $n differs from the stored file"
    done
    # "synced N files, B bytes in S s"
    bytes=$(( bytes + $(awk '/^synced/ {print $4}' "$WORK/sync-$side-$i.out" | tail -n 1) ))
  done
  echo "$(awk -v a="$t1" -v b="$t0" 'BEGIN {printf "%.2f", a - b}') $bytes" \
    "$(awk -v a="$(service_cpu)" -v b="$cpu0" 'BEGIN {printf "%.2f", a - b}')"
}
log "$(nproc) cores, wrk $WRK_THREADS threads, $SERVER_THREADS service threads and nginx workers, $DURATION per wrk run"
printf '%-30s %12s %12s %8s\n' "sync, $FILES x $KB KB, TLS" service nginx "ngx gain"
for devices in ${BENCH_DEVICES:-1 4}; do
  read -r s_sec s_bytes s_cpu <<<"$(sync_run service "127.0.0.1:$SVC_HTTP" "127.0.0.1:$SVC_TLS" "$devices")"
  read -r n_sec n_bytes n_cpu <<<"$(sync_run nginx "127.0.0.1:$NGX_HTTP" "127.0.0.1:$NGX_TLS" "$devices")"
  [ "$s_bytes" = "$n_bytes" ] && [ "$s_bytes" -gt 0 ] || fail "the syncs moved $s_bytes and $n_bytes bytes"
  mbs() { awk -v b="$1" -v s="$2" 'BEGIN {printf "%.1f", (s > 0 ? b / 1048576 / s : 0)}'; }
  printf '%-30s %12s %12s %8s\n' "$devices device(s): seconds" "$s_sec" "$n_sec" "$(ratio "$s_sec" "$n_sec")" \
    "  MB/s, all devices" "$(mbs "$s_bytes" "$s_sec")" "$(mbs "$n_bytes" "$n_sec")" "$(ratio "$s_sec" "$n_sec")" \
    "  service CPU seconds" "$s_cpu" "$n_cpu" "$(ratio "$s_cpu" "$n_cpu")"
done

# --- Raw downloads with wrk.
# "expires=..&signature=.." for a storage path, a day ahead.
sign() {
  local expires=$(( $(date +%s) + 86400 )) sig
  sig=$(printf 'VarnelApps/VarnelAR/%s\n%s' "$1" "$expires" |
    openssl dgst -sha256 -hmac "$(cat "$WORK/signing.key")" | sed 's/^.* //')
  echo "expires=$expires&signature=$sig"
}
measure() { # connections url -> "requests/s MB/s problems requests service_cpu"
  local out cpu0 rps mbs err n
  cpu0=$(service_cpu)
  out=$(timeout 60 wrk -t"$WRK_THREADS" -c"$1" -d"$DURATION" --timeout 10s "$2")
  [ -n "${BENCH_VERBOSE:-}" ] && echo "$out" >&2
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  mbs=$(awk '/^Transfer\/sec:/ {v=$2; if (v ~ /GB$/) v=v*1024; else if (v ~ /KB$/) v=v/1024; else v=v+0; print v}' <<<"$out")
  err=$(awk '/Socket errors:/ {gsub(",", ""); s+=$4+$6+$8+$10} /Non-2xx or 3xx/ {s+=$5} END {print s+0}' <<<"$out")
  n=$(awk '/requests in/ {print $1}' <<<"$out")
  echo "$rps $mbs $err ${n:-0} $(awk -v a="$(service_cpu)" -v b="$cpu0" 'BEGIN {print a - b}')"
}
LARGE=content/bundles/large
BENCH1=content/bundles/bench_$(printf '%0*d' ${#FILES} 1)
# name  connections  service-url  nginx-url
cat > "$WORK/runs" <<RUNS
static-${LARGE_MB}MB-http 16 http://127.0.0.1:$SVC_HTTP/VarnelApps/VarnelAR/$LARGE http://127.0.0.1:$NGX_HTTP/VarnelApps/VarnelAR/$LARGE
static-${LARGE_MB}MB-tls 16 https://127.0.0.1:$SVC_TLS/VarnelApps/VarnelAR/$LARGE https://127.0.0.1:$NGX_TLS/VarnelApps/VarnelAR/$LARGE
signed-${KB}KB-http 100 http://127.0.0.1:$SVC_HTTP/signed/VarnelApps/VarnelAR/$BENCH1?$(sign "$BENCH1") http://127.0.0.1:$NGX_HTTP/signed/VarnelApps/VarnelAR/$BENCH1?$(sign "$BENCH1")
signed-catalogue-http 100 http://127.0.0.1:$SVC_HTTP/signed/VarnelApps/VarnelAR/convertcsv.json?$(sign convertcsv.json) http://127.0.0.1:$NGX_HTTP/signed/VarnelApps/VarnelAR/convertcsv.json?$(sign convertcsv.json)
RUNS
# Both sides answer the same bytes before anything is timed.
while read -r name _ svc ngx; do
  for u in "$svc" "$ngx"; do
    curl -sf --cacert "$WORK/certs/ca.pem" -o "$WORK/check" "$u" || { log "$name: $u failed"; exit 1; }
    path=${u#*/VarnelApps/VarnelAR/}
    cmp -s "$WORK/check" "$WORK/storage/${path%%\?*}" || { log "$name: $u differs"; exit 1; }
  done
done < "$WORK/runs"

printf '\n%-24s %5s %11s %11s %7s %10s %10s %7s %14s\n' run conns "svc req/s" "ngx req/s" ratio \
  "svc MB/s" "ngx MB/s" ratio "svc CPU s/ngx"
while read -r name conns svc ngx; do
  read -r srps smbs serr sn scpu <<<"$(measure "$conns" "$svc")"
  read -r nrps nmbs nerr nn ncpu <<<"$(measure "$conns" "$ngx")"
  [ "$serr" = 0 ] && [ "$nerr" = 0 ] || fail "$name: errors or non-2xx: service $serr, nginx $nerr"
  [ "$sn" -gt 0 ] && [ "$nn" -gt 0 ] || fail "$name: no requests answered"
  printf '%-24s %5s %11.0f %11.0f %7s %10.1f %10.1f %7s %14s\n' "$name" "$conns" "$srps" "$nrps" \
    "$(ratio "$nrps" "$srps")" "$smbs" "$nmbs" "$(ratio "$nmbs" "$smbs")" "$scpu/$ncpu"
done < "$WORK/runs"
echo "ratios: nginx over the service alone (above 1: nginx faster or the service spared)"
[ ! -s "$WORK/failed" ]
