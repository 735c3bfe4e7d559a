#!/usr/bin/env bash
# nginx in front of the content service, as `varnelar-content nginx-conf` writes it, on
# 127.0.0.1: a `varnelar sync` whose every file comes from nginx (the service only answers the
# signed-URL API and nginx's signature checks), then the signed route, ranges, validators and
# symbolic links through nginx. Exits 77 (skipped) when nginx is not installed.
set -euo pipefail
CONTENT="$1"
APP="$2"
NGINX=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}
[ -x "$NGINX" ] || { echo "nginx is not installed: skipped"; exit 77; }

T=$(mktemp -d)
SERVICE=
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && { kill -QUIT "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null || true; }
  [ -n "$SERVICE" ] && { kill -TERM "$SERVICE" 2>/dev/null; wait "$SERVICE" 2>/dev/null || true; }
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for f in sync.log service.log nginx/error.log nginx.out; do
    [ -s "$T/$f" ] && { echo "--- $f"; tail -n 15 "$T/$f"; }
  done
  exit 1
}

free_port() {
  local p
  while :; do
    # Below the ephemeral range (32768 and up), where port-0 listeners and clients take theirs.
    p=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
wait_port() {
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done
  fail "nothing listens on port $1"
}
source "$(dirname "$0")/../../scripts/content_service.sh"
# nginx cannot report a port it picked: it gets ones that were free a moment ago.
PLAIN=$(free_port)
TLS=$(free_port)
[ "$TLS" != "$PLAIN" ] || TLS=$((PLAIN + 1))

"$CONTENT" sample --out "$T/source" > /dev/null
"$CONTENT" publish --src "$T/source" --out "$T/storage" > /dev/null
"$CONTENT" dev-cert --out "$T/certs" > /dev/null
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' | sed 's/^/_/' > "$T/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$T/signing.key"
# Links that must not be served: to a file outside, to a stored file, to a stored folder.
echo "not for the app" > "$T/outside.txt"
ln -s "$T/outside.txt" "$T/storage/content/bundles/outside"
ln -s convertcsv.json "$T/storage/alias.json"
ln -s MarqenMarkers "$T/storage/markers"

# The service listens on loopback only; nginx is every host the app knows, and the URLs the
# service hands out name nginx.
HOSTS="\"dev_api\": \"127.0.0.1:$PLAIN\", \"prod_api\": \"127.0.0.1:$TLS\",
  \"dev_storage\": \"127.0.0.1:$TLS\", \"prod_storage\": \"127.0.0.1:$TLS\",
  \"content_cdn\": \"127.0.0.1:$TLS\", \"catalogue_cdn\": \"127.0.0.1:$PLAIN\""
cat > "$T/service.json" <<JSON
{ "http": "127.0.0.1:0", "api_keys_file": "api.key", "signing_key_file": "signing.key",
  "url_ttl_seconds": 900, "hosts": { $HOSTS } }
JSON
cat > "$T/app.json" <<JSON
{ "stage": "I", "api_get_file": "GET_MULT_DEV", "api_key_file": "api.key", "hosts": { $HOSTS },
  "ca_file": "certs/ca.pem", "clear_cache": true, "platform": "android",
  "persistent_data": "device" }
JSON
content_service_start "$CONTENT" "$T/service.json" "$T/service.log" --storage "$T/storage" ||
  fail "the service did not start"
SERVICE_PORT=$HTTP_PORT

"$CONTENT" nginx-conf --storage "$T/storage" --service "http://127.0.0.1:$SERVICE_PORT" \
  --listen "127.0.0.1:$PLAIN" --listen-tls "127.0.0.1:$TLS" --cert "$T/certs/server.pem" \
  --key "$T/certs/server.key" --standalone "$T/nginx" --workers 2 --out "$T/nginx/nginx.conf" ||
  fail "nginx-conf"
# As root, nginx's workers would otherwise run as a user that cannot read the temp folder.
GLOBALS="daemon off;"
[ "$(id -u)" = 0 ] && GLOBALS="$GLOBALS user root;"
"$NGINX" -t -q -p "$T/nginx" -c "$T/nginx/nginx.conf" -g "$GLOBALS" > "$T/nginx.out" 2>&1 ||
  fail "nginx refuses the config"
"$NGINX" -p "$T/nginx" -c "$T/nginx/nginx.conf" -g "$GLOBALS" >> "$T/nginx.out" 2>&1 &
NGINX_PID=$!
wait_port "$PLAIN"
wait_port "$TLS"

# --- The sync: every file byte for byte, every file from nginx.
"$APP" sync --config "$T/app.json" --timeout 120 > "$T/sync.log" 2>&1 || fail "sync failed"
names=$(jq -r '.data[0].items[].assets_name' "$T/storage/convertcsv.json")
for n in $names; do
  cmp -s "$T/device/Resources/$n" "$T/storage/content/bundles/$n" || fail "content file $n differs"
done
for m in $(jq -r '.images[]' "$T/storage/v1/MarkerData.json"); do
  cmp -s "$T/device/Marqen/$m" "$T/storage/MarqenMarkers/$m" || fail "marker $m differs"
done
[ "$(ls "$T/device/Resources" | wc -l)" = "$(wc -w <<< "$names")" ] || fail "other files in Resources"
grep -q "GET /VarnelApps/VarnelAR/content/bundles/[a-z_]* HTTP/1.1\" 200 " "$T/nginx/access.log" ||
  fail "nginx served no content file"
grep -q "POST /api/v2/getFileSignedUrl HTTP/1.1\" 200 " "$T/nginx/access.log" ||
  fail "the signed-URL API did not pass through nginx"
! grep -q '^GET /VarnelApps' "$T/service.log" || fail "a file went through the service"

# --- The signed route through nginx.
KEY=$(cat "$T/api.key")
MARKER=$(jq -r '.images[0]' "$T/storage/v1/MarkerData.json")
answer=$(curl -sf --data-urlencode "key=$KEY" -d app=VarnelAR -d version=v1 \
  --data-urlencode "filepath=[\"MarqenMarkers/$MARKER\"]" \
  "http://127.0.0.1:$PLAIN/api/v1/getFileSignedUrl") || fail "no signed URL from nginx"
url=$(jq -r '.data[0].url' <<< "$answer")
cdn="https://127.0.0.1:$TLS/"
[ "${url#"$cdn"}" != "$url" ] || fail "the signed URL $url does not name nginx"
good="https://127.0.0.1:$TLS/signed/${url#"$cdn"}"
route="https://127.0.0.1:$TLS/signed/VarnelApps/VarnelAR"

# status of a GET through nginx, the body in $T/body
status() { curl -s --path-as-is --cacert "$T/certs/ca.pem" -o "$T/body" -w '%{http_code}' "$@"; }
# "expires=..&signature=.." for a storage path, made here with the signing key
sign() {
  local sig
  sig=$(printf 'VarnelApps/VarnelAR/%s\n%s' "$1" "$2" |
    openssl dgst -sha256 -hmac "$(cat "$T/signing.key")" | sed 's/^.* //')
  echo "expires=$2&signature=$sig"
}
[ "$(status "$good")" = 200 ] || fail "the handed-out URL on the signed route: $(status "$good")"
cmp -s "$T/body" "$T/storage/MarqenMarkers/$MARKER" || fail "the signed route's body differs"
now=$(date +%s)
later=$((now + 600))
tampered="${good%?}$([ "${good: -1}" = 0 ] && echo 1 || echo 0)"
# A signature made here must pass, or the refusals below would prove nothing.
[ "$(status "$route/convertcsv.json?$(sign convertcsv.json $later)")" = 200 ] ||
  fail "a signature made with the key is refused"
while read -r what target; do
  code=$(status "$target")
  [ "$code" = 403 ] || fail "$what: nginx answered $code, not 403"
done <<CASES
unsigned $route/MarqenMarkers/$MARKER
tampered $tampered
expired $route/convertcsv.json?$(sign convertcsv.json $((now - 5)))
other-file $route/v1/MarkerData.json?${good#*\?}
dot-segments $route/content/../convertcsv.json?$(sign content/../convertcsv.json $later)
empty-segment $route//convertcsv.json?$(sign /convertcsv.json $later)
CASES
# The client's headers stay with nginx: 20 KB of them do not reach (and fail) the check.
big=$(head -c 5000 /dev/zero | tr '\0' a)
code=$(status -H "X-A: $big" -H "X-B: $big" -H "X-C: $big" -H "X-D: $big" "$good")
[ "$code" = 200 ] || fail "a signed request with 20 KB of headers: $code"
# Signatures stay out of nginx's log: it logs the path without the query.
! grep -q 'signature=\|expires=' "$T/nginx/access.log" || fail "nginx logged a signature"
grep -q "GET /signed/VarnelApps/VarnelAR/MarqenMarkers/$MARKER HTTP/1.1\" 200 " "$T/nginx/access.log" ||
  fail "nginx did not log the signed request by its path"
for answer in 204 403; do
  grep -q "^GET /signed-url/verify $answer " "$T/service.log" || fail "nginx did not ask the service ($answer)"
done

# --- Ranges and validators, on both routes.
BUNDLE=$(head -n 1 <<< "$names")
STORED="$T/storage/content/bundles/$BUNDLE"
SIZE=$(stat -c %s "$STORED")
for target in "https://127.0.0.1:$TLS/VarnelApps/VarnelAR/content/bundles/$BUNDLE" \
  "$route/content/bundles/$BUNDLE?$(sign "content/bundles/$BUNDLE" $later)"; do
  curl -s --cacert "$T/certs/ca.pem" -D "$T/headers" -o "$T/body" -r 100-1123 "$target"
  grep -q '^HTTP/1.1 206' "$T/headers" || fail "range on $target: $(head -n 1 "$T/headers")"
  grep -qi "^Content-Range: bytes 100-1123/$SIZE" "$T/headers" || fail "Content-Range on $target"
  cmp -s "$T/body" <(tail -c +101 "$STORED" | head -c 1024) || fail "range bytes on $target"
  curl -s --cacert "$T/certs/ca.pem" -D "$T/headers" -o /dev/null -I "$target"
  etag=$(sed -n 's/^ETag: *\(.*\)\r$/\1/Ip' "$T/headers")
  modified=$(sed -n 's/^Last-Modified: *\(.*\)\r$/\1/Ip' "$T/headers")
  [ -n "$etag" ] || fail "no ETag on $target"
  [ "$modified" = "$(TZ=GMT date -r "$STORED" '+%a, %d %b %Y %H:%M:%S GMT')" ] ||
    fail "Last-Modified '$modified' is not the file's time"
  [ "$(status -H "If-None-Match: $etag" "$target")" = 304 ] || fail "If-None-Match on $target"
  [ "$(status -H "If-Modified-Since: $modified" "$target")" = 304 ] || fail "If-Modified-Since"
  # A stale validator gets the whole file, never a splice of two versions.
  [ "$(status -r 0-9 -H 'If-Range: "stale"' "$target")" = 200 ] || fail "stale If-Range"
done

# --- Links are not followed, however they are asked for; nor is the check endpoint exposed.
static="https://127.0.0.1:$TLS/VarnelApps/VarnelAR"
for path in content/bundles/outside alias.json "markers/$MARKER"; do
  for target in "$static/$path" "$route/$path?$(sign "$path" $later)"; do
    code=$(status "$target")
    [ "$code" = 403 ] || [ "$code" = 404 ] || fail "link $target answered $code"
    ! grep -q "not for the app" "$T/body" || fail "link $target leaked the outside file"
  done
done
[ "$(status "https://127.0.0.1:$TLS/_varnelar_verify")" = 404 ] || fail "the check endpoint is exposed"
[ "$(status "https://127.0.0.1:$TLS/signed-url/verify")" = 404 ] || fail "the service's route is exposed"

# --- Without the service, signed files are refused (closed, not open); static ones still go out.
kill -TERM "$SERVICE"; wait "$SERVICE" 2>/dev/null || true; SERVICE=
[ "$(status "$good")" = 500 ] || fail "signed route without the service: $(status "$good")"
[ "$(status "$static/convertcsv.json")" = 200 ] || fail "static route without the service"
echo "ok: sync, signed route, ranges, validators and links through nginx"
