#!/usr/bin/env bash
# The content service against nginx on loopback, in one run, with the same number of worker
# threads/processes on both sides:
#  - threads, resident memory and descriptors at 1,000 idle connections;
#  - download time of a content file while 1,000 clients dribble a header byte every 4 s;
#  - signed-URL answers per second (nginx returns a static JSON answer of the same bytes) and
#    static file throughput (nginx serves the same storage folder), with wrk at each
#    connection count, with the 99th percentile latency of each side;
#  - resident memory while eight 100 MB chunked uploads are refused.
# Every part checks that its work happened (connections held, every wrk answer 2xx and of the
# size one answer has, the signed URLs of an answer fetch their files, 0 errors) and the script
# exits 1 otherwise. Bounded: each wrk run lasts BENCH_DURATION (3s),
# the whole script well under two minutes. Not a test. Usage: bench/service/run.sh BUILD_DIR
# (BENCH_ONLY=throughput: the wrk runs alone; BENCH_EXE: another build of the service binary;
# BENCH_ROUNDS=N: each wrk pair N times, see below)
set -euo pipefail

BUILD=$(cd "${1:?usage: bench/service/run.sh BUILD_DIR}" && pwd)
EXE=${BENCH_EXE:-"$BUILD/tools/varnelar-content"}
DURATION=${BENCH_DURATION:-3s}
CONNECTIONS=${BENCH_CONNECTIONS:-"100 1000"}
WRK_THREADS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
# wrk needs its own cores: both servers get what is left, so that neither is starved by it.
SERVER_THREADS=${BENCH_SERVER_THREADS:-$(( $(nproc) - WRK_THREADS > 2 ? $(nproc) - WRK_THREADS : 2 ))}
IDLE=${BENCH_IDLE_CONNECTIONS:-1000}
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
HOLD_PID=""
FAILED=0
fail() { log "FAILED: $*"; FAILED=1; }
cleanup() {
  [ -n "$HOLD_PID" ] && kill "$HOLD_PID" 2>/dev/null && wait "$HOLD_PID" 2>/dev/null || true
  [ -n "$SERVICE_PID" ] && kill -TERM "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill -QUIT "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$(dirname "$0")/../../scripts/content_service.sh"
# nginx cannot report a port it picked: it gets one that was free a moment ago.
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
{"http": "127.0.0.1:0", "https": "127.0.0.1:0", "threads": $SERVER_THREADS, "header_timeout_seconds": 60,
 "cert_file": "certs/server.pem", "key_file": "certs/server.key",
 "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 900,
 "hosts": {"content_cdn": "content-cdn.varnelar.test", "catalogue_cdn": "catalogue-cdn.varnelar.test"}}
JSON
content_service_start "$EXE" "$WORK/service.json" "$WORK/service.log" --storage "$WORK/storage" ||
  exit 1
SERVICE_PID=$SERVICE
SERVICE="127.0.0.1:$HTTP_PORT"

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
# wrk prints its exact totals and latency percentiles from this (a response() hook would make
# it copy every body).
cat > "$WORK/summary.lua" <<'LUA'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("WRK %d %d %d %d %d %d %d %d %d %d\n", summary.requests, summary.bytes,
    e.status, e.connect, e.read, e.write, e.timeout, latency:percentile(50),
    latency:percentile(99), latency.max))
end
LUA
{ cat <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "$BODY"
LUA
  cat "$WORK/summary.lua"; } > "$WORK/post.lua"

# nginx: the same storage folder, and the same answer bytes as a static reply.
NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx/tmp"
ANSWER=$(sed "s/\\\\/\\\\\\\\/g; s/'/\\\\'/g" "$WORK/answer.json")
cat > "$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes $SERVER_THREADS;
worker_rlimit_nofile 20000;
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
  # The service keeps a connection for any number of requests; so does nginx here.
  keepalive_requests 1000000000;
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

# Bytes of one whole answer (header and body) as wrk gets it: $1 URL, then curl's options.
answer_bytes() { curl -s -o /dev/null -w '%{size_header} %{size_download} %{http_code}' "$@"; }

# CPU time (clock ticks) used so far by the given pids.
cpu_ticks() { local t=0 p; for p in "$@"; do t=$(( t + $(awk '{print $14 + $15}' "/proc/$p/stat") )); done; echo "$t"; }

# wrk output -> "requests/s MB/s errors requests p99-ms CPU-us-per-answer" (CPU of the pids in
# MEASURED_PIDS while wrk ran); every answer must be 2xx and of
# $4 bytes (header and body): the byte total lies between that many whole answers and one
# more partial answer per connection (cut at the end of the run).
measure() {
  local conns=$1 url=$2 script=$3 size=$4 out rps mbs n bytes status sockerr p99 low high t0 t1
  t0=$(cpu_ticks $MEASURED_PIDS)
  out=$(timeout 60 wrk -t"$WRK_THREADS" -c"$conns" -d"$DURATION" -s "$script" "$url")
  t1=$(cpu_ticks $MEASURED_PIDS)
  [ -n "${BENCH_VERBOSE:-}" ] && echo "$out" >&2
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  mbs=$(awk '/^Transfer\/sec:/ {v=$2; if (v ~ /GB$/) v=v*1024; else if (v ~ /KB$/) v=v/1024; else v=v+0; print v}' <<<"$out")
  read -r n bytes status c r w t _ p99 _ <<<"$(awk '$1 == "WRK" {$1 = ""; print}' <<<"$out")"
  sockerr=$(( ${c:-1} + ${r:-1} + ${w:-1} + ${t:-1} ))
  low=$(( ${n:-0} * size )); high=$(( (${n:-0} + conns) * size ))
  if [ "${bytes:-0}" -lt "$low" ] || [ "${bytes:-0}" -gt "$high" ]; then
    log "$url: ${bytes:-?} bytes for ${n:-?} answers of $size bytes"; sockerr=$(( sockerr + 1 ))
  fi
  echo "$rps $mbs $(( ${status:-1} + sockerr )) ${n:-0} $(awk -v u="${p99:-0}" 'BEGIN {printf "%.2f", u / 1000}')" \
    "$(awk -v t=$(( t1 - t0 )) -v hz="$(getconf CLK_TCK)" -v n="${n:-0}" 'BEGIN {printf "%.1f", (n > 0 ? t * 1e6 / hz / n : 0)}')"
}

# Process figures, summed over the given pids.
sum_status() { local key=$1 t=0 p; shift; for p in "$@"; do t=$(( t + $(awk -v k="$key:" '$1 == k {print $2}' "/proc/$p/status") )); done; echo "$t"; }
sum_fds() { local t=0 p; for p in "$@"; do t=$(( t + $(ls "/proc/$p/fd" | wc -l) )); done; echo "$t"; }
nginx_pids() { echo "$NGINX_PID" $(pgrep -P "$NGINX_PID"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

# Opens $2 connections to port $1, writes $3 on each, then (with $5 = 1) one more byte on each
# every 4 s, until killed; touches $4 once all are open.
hold() {
  local port=$1 n=$2 payload=$3 ready=$4 dribble=${5:-0} fds=() fd i never
  # Waits with the read builtin on a FIFO nobody writes: a sleep child would inherit the
  # connections and keep them open after this process is killed.
  [ -p "$WORK/never" ] || mkfifo "$WORK/never"
  exec {never}<>"$WORK/never"
  for (( i = 0; i < n; i++ )); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$port" || exit 1
    fds+=("$fd")
    [ -z "$payload" ] || printf '%b' "$payload" >&"$fd"
  done
  : > "$ready"
  while :; do
    read -r -t 4 -u "$never" _ || true
    [ "$dribble" = 1 ] || continue
    for fd in "${fds[@]}"; do printf 'a' >&"$fd" 2>/dev/null || true; done
  done
}
start_hold() {
  rm -f "$WORK/ready"
  hold "$@" "$WORK/ready" "${HOLD_DRIBBLE:-0}" &
  HOLD_PID=$!
  for _ in $(seq 1 300); do [ -e "$WORK/ready" ] && return 0; sleep 0.1; done
  fail "could not open the connections"; return 1
}
stop_hold() { kill "$HOLD_PID" 2>/dev/null; wait "$HOLD_PID" 2>/dev/null || true; HOLD_PID=""; sleep 0.5; }

FILE_SIZE=$(stat -c %s "$WORK/storage/${FILE#/VarnelApps/VarnelAR/}")
cmp -s <(curl -sf "http://$SERVICE$FILE") "$WORK/storage/${FILE#/VarnelApps/VarnelAR/}" ||
  { log "the service does not serve the storage file"; exit 1; }
SERVICE_PORT=${SERVICE##*:}
log "$(nproc) cores, wrk $WRK_THREADS threads, $SERVER_THREADS service threads and nginx workers, $DURATION per run; answer $SERVICE_ANSWER bytes, file $FILE_SIZE bytes"

# BENCH_ONLY=throughput runs the wrk part alone (for profiling rounds).
want() { [ -z "${BENCH_ONLY:-}" ] || [ "$BENCH_ONLY" = "$1" ]; }

if want all; then
# Idle connections: what holding them costs each server. The service gets the header deadline
# of nginx (60 s), so that both hold every slow client for the whole measurement.
printf '%-28s %10s %10s %7s\n' "$IDLE idle connections" service nginx ratio
declare -A IDLE_FIG
for side in service nginx; do
  if [ "$side" = service ]; then pids=("$SERVICE_PID"); port=$SERVICE_PORT; else pids=($(nginx_pids)); port=$NGINX_PORT; fi
  fds0=$(sum_fds "${pids[@]}")
  IDLE_FIG[$side.rss0]=$(( $(sum_status VmRSS "${pids[@]}") / 1024 ))
  start_hold "$port" "$IDLE" "" || continue
  sleep 1
  held=$(( $(sum_fds "${pids[@]}") - fds0 ))
  [ "$held" -ge "$IDLE" ] || fail "$side holds $held of $IDLE connections"
  IDLE_FIG[$side.threads]=$(sum_status Threads "${pids[@]}")
  IDLE_FIG[$side.rss]=$(( $(sum_status VmRSS "${pids[@]}") / 1024 ))
  IDLE_FIG[$side.held]=$held
  stop_hold
done
for k in threads rss0 rss held; do
  label=$k; [ $k = rss0 ] && label="resident MB before"; [ $k = rss ] && label="resident MB"
  [ $k = held ] && label="descriptors held"
  printf '%-28s %10s %10s %7s\n' "$label" "${IDLE_FIG[service.$k]:-0}" "${IDLE_FIG[nginx.$k]:-0}" \
    "$(ratio "${IDLE_FIG[service.$k]:-0}" "${IDLE_FIG[nginx.$k]:-0}")"
done

# A download while $IDLE clients dribble their headers, a byte every 4 s.
printf '\n%-28s %10s %10s %7s\n' "download, $IDLE slow clients" service nginx ratio
declare -A SLOW_FIG
for side in service nginx; do
  if [ "$side" = service ]; then pids=("$SERVICE_PID"); port=$SERVICE_PORT; else pids=($(nginx_pids)); port=$NGINX_PORT; fi
  fds0=$(sum_fds "${pids[@]}")
  HOLD_DRIBBLE=1 start_hold "$port" "$IDLE" 'GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nHost: a\r\nX-Slow: ' || continue
  times=()
  for _ in $(seq 1 20); do
    out=$(curl -s -o "$WORK/download" -w '%{http_code} %{time_total}' --max-time 20 "http://127.0.0.1:$port$FILE" || true)
    code=${out%% *}
    if [ "$code" != 200 ] || [ "$(stat -c %s "$WORK/download" 2>/dev/null || echo 0)" != "$FILE_SIZE" ]; then fail "$side download answered $out"; fi
    times+=("$(awk -v t="${out##* }" 'BEGIN {printf "%.3f", t * 1000}')")
  done
  held=$(( $(sum_fds "${pids[@]}") - fds0 ))
  [ "$held" -ge "$IDLE" ] || fail "$side held only $held slow connections during the downloads ($fds0 before)"
  sorted=$(printf '%s\n' "${times[@]}" | sort -g)
  SLOW_FIG[$side.median]=$(sed -n 10p <<<"$sorted")
  SLOW_FIG[$side.max]=$(tail -1 <<<"$sorted")
  stop_hold
done
for k in median max; do
  printf '%-28s %10s %10s %7s\n' "$k ms" "${SLOW_FIG[service.$k]:-0}" "${SLOW_FIG[nginx.$k]:-0}" \
    "$(ratio "${SLOW_FIG[service.$k]:-0}" "${SLOW_FIG[nginx.$k]:-0}")"
done
echo
fi

# One answer of each kind, to size every answer wrk counts.
read -r h b code <<<"$(answer_bytes "http://$SERVICE$FILE")"
[ "$code" = 200 ] && [ "$b" = "$FILE_SIZE" ] || fail "the service answered the file with $code, $b bytes"
SERVICE_FILE_ANSWER=$(( h + b ))
read -r h b code <<<"$(answer_bytes "http://127.0.0.1:$NGINX_PORT$FILE")"
[ "$code" = 200 ] && [ "$b" = "$FILE_SIZE" ] || fail "nginx answered the file with $code, $b bytes"
NGINX_FILE_ANSWER=$(( h + b ))
read -r h b code <<<"$(answer_bytes -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$BODY" "http://$SERVICE$ENDPOINT")"
[ "$code" = 200 ] || fail "the service answered the signed-URL request with $code"
SERVICE_POST_ANSWER=$(( h + b ))
read -r h b code <<<"$(answer_bytes -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$BODY" "http://127.0.0.1:$NGINX_PORT$ENDPOINT")"
NGINX_POST_ANSWER=$(( h + b ))

# The signed URLs of the answer are real: each, sent to the service's signed route as a CDN
# would, fetches its file whole; with the signature changed it is refused.
URLS=$(grep -o '"url":"[^"]*"' "$WORK/answer.json" | sed 's/^"url":"//; s/"$//')
SIGNED=0
while read -r url; do
  target="/signed/${url#*://*/}"
  read -r _ b code <<<"$(answer_bytes "http://$SERVICE$target")"
  path=${target%%\?*}
  want=$(stat -c %s "$WORK/storage/${path#/signed/VarnelApps/VarnelAR/}")
  [ "$code" = 200 ] && [ "$b" = "$want" ] || fail "signed URL $target answered $code, $b bytes"
  read -r _ _ code <<<"$(answer_bytes "http://$SERVICE${target%?}x")"
  [ "$code" = 403 ] || fail "a signed URL with a changed signature answered $code"
  SIGNED=$(( SIGNED + 1 ))
done <<<"$URLS"
[ "$SIGNED" -gt 0 ] || fail "no signed URL in the answer"

printf '%-10s %6s %12s %12s %6s %10s %10s %6s %9s %9s %6s %15s\n' test conns "service r/s" "nginx r/s" \
  ratio "svc MB/s" "ngx MB/s" ratio "svc p99" "ngx p99" ratio "CPU us/answer"
# With BENCH_ROUNDS=N each pair runs N times, the two sides taking turns, and each side shows
# its run with the most answers: on a shared machine a burst of other work then spoils one
# round of one side, not the comparison. Every run is checked.
better() { if [ -z "$1" ] || awk -v a="${2%% *}" -v b="${1%% *}" 'BEGIN {exit !(a > b)}'; then echo "$2"; else echo "$1"; fi; }
for c in $CONNECTIONS; do
  for kind in signed-url static; do
    s="" n=""
    for (( round = 0; round < ${BENCH_ROUNDS:-1}; round++ )); do
      if [ "$kind" = signed-url ]; then
        s1=$(MEASURED_PIDS=$SERVICE_PID measure "$c" "http://$SERVICE$ENDPOINT" "$WORK/post.lua" "$SERVICE_POST_ANSWER")
        n1=$(MEASURED_PIDS="$(nginx_pids)" measure "$c" "http://127.0.0.1:$NGINX_PORT$ENDPOINT" "$WORK/post.lua" "$NGINX_POST_ANSWER")
      else
        s1=$(MEASURED_PIDS=$SERVICE_PID measure "$c" "http://$SERVICE$FILE" "$WORK/summary.lua" "$SERVICE_FILE_ANSWER")
        n1=$(MEASURED_PIDS="$(nginx_pids)" measure "$c" "http://127.0.0.1:$NGINX_PORT$FILE" "$WORK/summary.lua" "$NGINX_FILE_ANSWER")
      fi
      read -r _ _ serr sn _ <<<"$s1"
      read -r _ _ nerr nn _ <<<"$n1"
      [ "$serr" = 0 ] && [ "$nerr" = 0 ] || fail "$kind at $c connections: errors or wrong answers: service $serr, nginx $nerr"
      [ "$sn" -gt 0 ] && [ "$nn" -gt 0 ] || fail "$kind at $c connections: no requests answered"
      s=$(better "$s" "$s1"); n=$(better "$n" "$n1")
    done
    read -r srps smbs serr sn sp99 scpu <<<"$s"
    read -r nrps nmbs nerr nn np99 ncpu <<<"$n"
    printf '%-10s %6s %12.0f %12.0f %6.2f %10.1f %10.1f %6.2f %7.2fms %7.2fms %6.2f %15s\n' "$kind" "$c" \
      "$srps" "$nrps" "$(ratio "$srps" "$nrps")" "$smbs" "$nmbs" "$(ratio "$smbs" "$nmbs")" \
      "$sp99" "$np99" "$(ratio "$sp99" "$np99")" "$scpu/$ncpu"
  done
done

if want all; then
# Oversized uploads: eight 100 MB chunked bodies at once, each refused as soon as it passes the
# body limit. Peak resident memory of the service while they run.
upload() {
  head -c 100M /dev/zero | curl -s -o /dev/null -w '%{http_code}\n' -T - -X POST --max-time 30 \
    -H 'Content-Type: application/x-www-form-urlencoded' "http://$SERVICE$ENDPOINT" || true
}
rss0=$(sum_status VmRSS "$SERVICE_PID")
UPLOADS=()
for _ in $(seq 1 8); do upload >> "$WORK/uploads" & UPLOADS+=($!); done
peak=$rss0
running() { local p; for p in "${UPLOADS[@]}"; do kill -0 "$p" 2>/dev/null && return 0; done; return 1; }
while running; do
  now=$(sum_status VmRSS "$SERVICE_PID"); [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.05
done
for p in "${UPLOADS[@]}"; do wait "$p" || true; done
refused=$(grep -c '^413$' "$WORK/uploads" || true)
[ "$refused" = 8 ] || fail "uploads answered: $(sort "$WORK/uploads" | uniq -c | tr '\n' ' ')"
printf '\n%-28s %10s\n' "8 x 100 MB chunked uploads" service
printf '%-28s %10s\n' "answered 413" "$refused/8" "resident MB before" "$(( rss0 / 1024 ))" \
  "resident MB peak" "$(( peak / 1024 ))"

# nginx in front of the service, for syncs and downloads, has a script of its own.
echo
"$(dirname "$0")/front.sh" "$BUILD" || FAILED=1
fi

exit "$FAILED"
