#!/usr/bin/env bash
# The main job: sample content → published storage → content service on 127.0.0.1 → the app's
# start-up sync into a fresh data folder. Leaves nothing running.
set -euo pipefail
BUILD="$1"
WORK="${VARNELAR_DEMO_DIR:-$(mktemp -d /tmp/varnelar-demo.XXXXXX)}"
APP="$BUILD/cli/varnelar"
CONTENT="$BUILD/tools/varnelar-content"
say() { printf '\n== %s\n' "$*"; }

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

say "sample content → $WORK/source"
"$CONTENT" sample --out "$WORK/source"
say "publish → $WORK/storage"
"$CONTENT" publish --src "$WORK/source" --out "$WORK/storage"
say "dev certificates → $WORK/certs"
"$CONTENT" dev-cert --out "$WORK/certs"

# Secrets live in files of their own, never in the configs or on a command line.
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' | sed 's/^/_/' > "$WORK/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/signing.key"
chmod 600 "$WORK/api.key" "$WORK/signing.key"

cat > "$WORK/service.json" <<JSON
{ "http": "127.0.0.1:$HTTP_PORT", "https": "127.0.0.1:$HTTPS_PORT",
  "cert_file": "certs/server.pem", "key_file": "certs/server.key",
  "api_keys_file": "api.key", "signing_key_file": "signing.key", "url_ttl_seconds": 900,
  "hosts": { "dev_api": "127.0.0.1:$HTTP_PORT", "prod_api": "127.0.0.1:$HTTPS_PORT",
             "dev_storage": "127.0.0.1:$HTTPS_PORT", "prod_storage": "127.0.0.1:$HTTPS_PORT",
             "content_cdn": "cdn.varnelar.test", "catalogue_cdn": "catalogue.varnelar.test" } }
JSON
cat > "$WORK/app.json" <<JSON
{ "stage": "I", "api_get_file": "GET_MULT_DEV", "api_key_file": "api.key",
  "hosts": { "dev_api": "127.0.0.1:$HTTP_PORT", "prod_api": "127.0.0.1:$HTTPS_PORT",
             "dev_storage": "127.0.0.1:$HTTPS_PORT", "prod_storage": "127.0.0.1:$HTTPS_PORT",
             "content_cdn": "cdn.varnelar.test", "catalogue_cdn": "catalogue.varnelar.test" },
  "ca_file": "certs/ca.pem", "app_version": "1.0", "version_parlune_api": 1,
  "version_get_file_api": 2, "clear_cache": true, "platform": "android",
  "persistent_data": "device" }
JSON

say "content service on 127.0.0.1:$HTTP_PORT (http) and :$HTTPS_PORT (https)"
"$CONTENT" serve --storage "$WORK/storage" --config "$WORK/service.json" > "$WORK/service.log" 2>&1 &
SERVICE=$!
trap 'kill -TERM $SERVICE 2>/dev/null; wait $SERVICE 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$HTTPS_PORT") 2>/dev/null && break
  sleep 0.1
done

say "varnelar sync (as an Android device, data in $WORK/device)"
status=0
"$APP" sync --config "$WORK/app.json" > "$WORK/sync.log" || status=$?
tail -n 1 "$WORK/sync.log"
grep -c "^Get Data Asset " "$WORK/sync.log" | sed 's/^/downloads logged: /'

kill -TERM $SERVICE; wait $SERVICE 2>/dev/null || true
trap - EXIT

say "result"
echo "storage root:   $("$APP" info paths --config "$WORK/app.json" | sed 's/.*"storage_root":"\([^"]*\)".*/\1/')"
echo "content files:  $(ls "$WORK"/device/Resources | wc -l)"
echo "marker images:  $(ls "$WORK"/device/Marqen | wc -l)"
echo "generation:     $("$APP" prefs --config "$WORK/app.json" get generation)"
echo "logs:           $WORK/sync.log, $WORK/service.log"
exit $status
