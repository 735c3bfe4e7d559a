#!/usr/bin/env bash
# varnelar-content serve with its standard output going to a pipe that nobody reads: it keeps
# answering once the pipe is full, and SIGTERM still stops it at once. Its ports come from the
# ports file (it binds port 0).
set -euo pipefail
CONTENT="$1"
T=$(mktemp -d)
SERVICE=
source "$(dirname "$0")/../../scripts/content_service.sh"
cleanup() {
  [ -n "$SERVICE" ] && kill -KILL "$SERVICE" 2>/dev/null
  exec 3>&- || true
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

"$CONTENT" sample --out "$T/source" > /dev/null
"$CONTENT" publish --src "$T/source" --out "$T/storage" > /dev/null
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' | sed 's/^/_/' > "$T/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$T/signing.key"
cat > "$T/service.json" <<JSON
{ "http": "127.0.0.1:0", "api_keys_file": "api.key", "signing_key_file": "signing.key", "url_ttl_seconds": 900,
  "hosts": { "content_cdn": "cdn.varnelar.test", "catalogue_cdn": "catalogue.varnelar.test" } }
JSON

# This shell holds the pipe's reading end and never reads: 64 KB fill it.
mkfifo "$T/out"
exec 3<> "$T/out"
content_service_start "$CONTENT" "$T/service.json" "$T/out" --storage "$T/storage" ||
  fail "no ports file"
[ -n "$HTTP_PORT" ] && [ "$HTTP_PORT" -gt 0 ] || fail "no http port in the ports file"

# A few thousand request-log lines: far more than the pipe holds.
N=3000
OK=$(curl -s -I "http://127.0.0.1:$HTTP_PORT/VarnelApps/VarnelAR/convertcsv.json?[1-$N]" |
  grep -c '^HTTP/1.1 200') || true
[ "$OK" = "$N" ] || fail "answered $OK of $N requests with standard output stalled"

kill -TERM "$SERVICE"
for _ in $(seq 50); do
  kill -0 "$SERVICE" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$SERVICE" 2>/dev/null && fail "SIGTERM did not stop the service within 5 s"
STATUS=0
wait "$SERVICE" || STATUS=$?
SERVICE=
[ "$STATUS" = 0 ] || fail "the service exited with $STATUS after SIGTERM"
echo "ok: $N answers with a stalled standard output, stopped on SIGTERM"
