# Sourced by the command-line tests: the content service with the sample content on 127.0.0.1,
# everything in the folder $T, and the app's config for it in $T/app.json. Needs T and CONTENT;
# sets HTTP_PORT, HTTPS_PORT, HOSTS and SERVICE (the caller's cleanup stops it).

free_port() {
  local p
  while :; do
    # Below the ephemeral range (32768 and up), where port-0 listeners and clients take theirs.
    p=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# local_service ['"key": value, …']: extra fields for the app's config.
local_service() {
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
  "persistent_data": "device"${1:+, $1} }
JSON
  "$CONTENT" serve --storage "$T/storage" --config "$T/service.json" > "$T/service.log" 2>&1 &
  SERVICE=$!
  # Both ports: the marker list comes over HTTP, the files over HTTPS.
  local _
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null &&
      (exec 3<>"/dev/tcp/127.0.0.1/$HTTPS_PORT") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the content service did not come up"; tail -n 20 "$T/service.log"
  return 1
}
