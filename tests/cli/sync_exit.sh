#!/usr/bin/env bash
# varnelar sync's exit statuses against the content service on 127.0.0.1: 0 when done, 2 with
# the reason when the marker list cannot be fetched, 4 with a warning line when the preference
# store cannot be written.
set -euo pipefail
APP="$1"
CONTENT="$2"
T=$(mktemp -d)
SERVICE=
cleanup() {
  [ -n "$SERVICE" ] && { kill -TERM "$SERVICE" 2>/dev/null; wait "$SERVICE" 2>/dev/null || true; }
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "$*"; [ -f "$T/err" ] && tail -n 20 "$T/err"; exit 1; }

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
HTTP_PORT=$(free_port)
HTTPS_PORT=$(free_port)
[ "$HTTPS_PORT" = "$HTTP_PORT" ] && HTTPS_PORT=$((HTTP_PORT + 1))

"$CONTENT" sample --out "$T/source" > /dev/null
"$CONTENT" publish --src "$T/source" --out "$T/storage" > /dev/null
"$CONTENT" dev-cert --out "$T/certs" > /dev/null
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' | sed 's/^/_/' > "$T/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$T/signing.key"
HOSTS="\"dev_api\": \"127.0.0.1:$HTTP_PORT\", \"prod_api\": \"127.0.0.1:$HTTPS_PORT\",
  \"dev_storage\": \"127.0.0.1:$HTTPS_PORT\", \"prod_storage\": \"127.0.0.1:$HTTPS_PORT\",
  \"content_cdn\": \"cdn.varnelar.test\", \"catalogue_cdn\": \"catalogue.varnelar.test\""
cat > "$T/service.json" <<JSON
{ "http": "127.0.0.1:$HTTP_PORT", "https": "127.0.0.1:$HTTPS_PORT",
  "cert_file": "certs/server.pem", "key_file": "certs/server.key",
  "api_keys_file": "api.key", "signing_key_file": "signing.key", "url_ttl_seconds": 900,
  "hosts": { $HOSTS } }
JSON
cat > "$T/app.json" <<JSON
{ "stage": "I", "api_get_file": "GET_MULT_DEV", "api_key_file": "api.key", "hosts": { $HOSTS },
  "ca_file": "certs/ca.pem", "app_version": "1.0", "version_parlune_api": 1,
  "version_get_file_api": 2, "clear_cache": true, "platform": "android",
  "persistent_data": "device" }
JSON
"$CONTENT" serve --storage "$T/storage" --config "$T/service.json" > "$T/service.log" 2>&1 &
SERVICE=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$HTTPS_PORT") 2>/dev/null && break
  sleep 0.1
done

# Runs varnelar sync; sets STATUS, stderr in $T/err.
sync_status() {
  STATUS=0
  "$@" "$APP" sync --config "$T/app.json" --timeout 120 > "$T/out" 2> "$T/err" || STATUS=$?
}

# No marker list: the chain cannot do its job.
LIST=$(find "$T/storage" -name MarkerData.json)
mv "$LIST" "$T/list.aside"
sync_status
[ "$STATUS" = 2 ] || fail "no marker list: exit $STATUS, not 2"
grep -q 'sync failed: .*MarkerData.json' "$T/err" || fail "no marker list: the reason is not named"
[ -z "$(ls -A "$T/device/Marqen" 2>/dev/null)" ] || fail "marker images without a list"
mv "$T/list.aside" "$LIST"

# A read-only store: done, but said, and the next start fetches everything again. Root writes
# through file modes unless it gives up that capability.
"$APP" prefs --config "$T/app.json" set probe 1 > /dev/null
chmod 0444 "$T/device/prefs.sqlite"
AS_USER=()
[ "$(id -u)" = 0 ] && AS_USER=(setpriv --bounding-set=-dac_override)
for start in 1 2; do
  sync_status "${AS_USER[@]}"
  [ "$STATUS" = 4 ] || fail "read-only store, start $start: exit $STATUS, not 4"
  grep -q "^sync warning: the preference store cannot be written" "$T/err" \
    || fail "read-only store, start $start: no warning line"
done
chmod 0644 "$T/device/prefs.sqlite"

sync_status
[ "$STATUS" = 0 ] || fail "a writable store: exit $STATUS, not 0"
[ -n "$("$APP" prefs --config "$T/app.json" get generation)" ] || fail "no stamp stored"
[ -z "$(find "$T/device" -name '.tmp-*')" ] || fail "temporary files left behind"
echo ok
