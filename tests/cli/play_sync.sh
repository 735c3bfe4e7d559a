#!/usr/bin/env bash
# varnelar play against the content service on 127.0.0.1: a script that invokes the start
# operation runs the start-up chain to "LoginScene" and fills the storage root.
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
fail() { echo "$*"; [ -f "$T/play.log" ] && tail -n 20 "$T/play.log"; exit 1; }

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

cat > "$T/start.txt" <<'SCRIPT'
# the marker list is in after a few frames; then Start, as its button would
60 invoke DownloadAssetMarker.GetAPIData
SCRIPT
"$APP" play --config "$T/app.json" --size 360x640 --frames 3000 --input "$T/start.txt" \
  --inspect "$T/end.json" > "$T/play.log" 2>&1 || fail "play failed"
scene=$(jq -r '.scenes.active.name' "$T/end.json")
[ "$scene" = LoginScene ] || fail "ended in '$scene', not LoginScene"
[ "$(jq -r '.scenes.kept.objects["/App/LoadingScreen"].active' "$T/end.json")" = false ] \
  || fail "the loading screen is still up"
files=$(ls "$T/device/Resources" | wc -l)
markers=$(ls "$T/device/Marqen" | wc -l)
[ "$files" -gt 0 ] && [ "$markers" -gt 0 ] || fail "downloaded $files content files, $markers markers"
grep -q '^Get Data Asset ' "$T/play.log" || fail "no download logged"
