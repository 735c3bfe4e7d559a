#!/usr/bin/env bash
# Peak resident memory of varnelar sync for one content bundle of 500 MB (MB=... to change),
# against the curl command-line tool downloading the same file, and against a sync whose one
# bundle is 4 KB (what the sync costs without the body). Both from the local content service.
set -euo pipefail
BUILD="${1:?usage: memory.sh BUILD_DIR}"
MB="${MB:-500}"
WORK=$(mktemp -d /tmp/varnelar-bench-memory.XXXXXX)
CONTENT="$BUILD/tools/varnelar-content"
APP="$BUILD/cli/varnelar"
source "$(dirname "$0")/../../scripts/content_service.sh"
trap 'content_service_stop; rm -rf "$WORK"' EXIT
"$CONTENT" sample --out "$WORK/source" >/dev/null
"$CONTENT" publish --src "$WORK/source" --out "$WORK/storage" >/dev/null
"$CONTENT" dev-cert --out "$WORK/certs" >/dev/null
echo "_0123456789abcdef0123456789abcdef" > "$WORK/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/signing.key"
BUNDLES="$WORK/storage/content/bundles"
head -c $((MB * 1024 * 1024)) /dev/urandom > "$BUNDLES/bench_big"
head -c 4096 /dev/urandom > "$BUNDLES/bench_small"
catalogue() { echo "{\"data\":[{\"items\":[{\"assets_name\":\"$1\"}],\"update\":\"$1\"}]}" > "$WORK/storage/convertcsv.json"; }

echo "{\"http\":\"127.0.0.1:0\",\"https\":\"127.0.0.1:0\",\"cert_file\":\"certs/server.pem\",\"key_file\":\"certs/server.key\",\"api_keys_file\":\"api.key\",\"signing_key_file\":\"signing.key\",\"url_ttl_seconds\":900,\"hosts\":{\"content_cdn\":\"cdn.test\",\"catalogue_cdn\":\"catalogue.test\"}}" > "$WORK/service.json"
content_service_start "$CONTENT" "$WORK/service.json" /dev/null --storage "$WORK/storage" || exit 1
HTTP=$HTTP_PORT HTTPS=$HTTPS_PORT
HOSTS="\"dev_api\":\"127.0.0.1:$HTTP\",\"prod_api\":\"127.0.0.1:$HTTPS\",\"dev_storage\":\"127.0.0.1:$HTTPS\",\"prod_storage\":\"127.0.0.1:$HTTPS\",\"content_cdn\":\"cdn.test\",\"catalogue_cdn\":\"catalogue.test\""
app_config() { echo "{\"stage\":\"I\",\"api_get_file\":\"GET_MULT_DEV\",\"api_key_file\":\"api.key\",\"hosts\":{$HOSTS},\"ca_file\":\"certs/ca.pem\",\"platform\":\"other\",\"app_data\":\"$1\",\"persistent_data\":\"$1-data\"}" > "$WORK/$1.json"; }


# Peak resident memory of a command in KB.
peak_kb() { /usr/bin/time -f '%M' -o "$WORK/rss" "$@" > "$WORK/out.log" 2>&1; cat "$WORK/rss"; }

catalogue bench_small; app_config small
small_kb=$(peak_kb "$APP" sync --config "$WORK/small.json")
catalogue bench_big; app_config big
big_kb=$(peak_kb "$APP" sync --config "$WORK/big.json")
got=$(find "$WORK/big" -name bench_big)
cmp -s "$BUNDLES/bench_big" "$got" || { echo "CHECK FAILED: the $MB MB bundle did not arrive whole" >&2; exit 1; }
curl_kb=$(peak_kb curl -s -f --cacert "$WORK/certs/ca.pem" -o "$WORK/curl_big" \
  "https://127.0.0.1:$HTTPS/VarnelApps/VarnelAR/content/bundles/bench_big")
cmp -s "$BUNDLES/bench_big" "$WORK/curl_big" || { echo "CHECK FAILED: curl's copy differs" >&2; exit 1; }

echo "peak RSS, sync of one $MB MB bundle: $((big_kb / 1024)) MB"
echo "peak RSS, sync of one 4 KB bundle:   $((small_kb / 1024)) MB"
echo "peak RSS, curl of the $MB MB bundle:  $((curl_kb / 1024)) MB"
echo "ratio sync/curl: $(echo "scale=2; $big_kb / $curl_kb" | bc)"
echo "the body's share of the sync's peak: $(((big_kb - small_kb) / 1024)) MB"
