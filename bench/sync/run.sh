#!/usr/bin/env bash
# varnelar sync of 200 content files (about 200 MB) from the local content service, against a
# shell loop fetching the same files one at a time with the curl command-line tool; then the
# paced sync of small files (PacedSyncBench.cpp), the sync's peak memory (memory.sh), and the
# sync against one curl process over one connection: large files, small files, nothing to do
# (wire.sh).
set -euo pipefail
BUILD="${1:?usage: run.sh BUILD_DIR [FILES] [KB]}"
FILES="${2:-200}"
KB="${3:-1024}"
WORK=$(mktemp -d /tmp/varnelar-bench-sync.XXXXXX)
CONTENT="$BUILD/tools/varnelar-content"
APP="$BUILD/cli/varnelar"
source "$(dirname "$0")/../../scripts/content_service.sh"
trap 'content_service_stop; rm -rf "$WORK"' EXIT
"$CONTENT" sample --out "$WORK/source" >/dev/null
"$CONTENT" publish --src "$WORK/source" --out "$WORK/storage" >/dev/null
"$CONTENT" dev-cert --out "$WORK/certs" >/dev/null
echo "_0123456789abcdef0123456789abcdef" > "$WORK/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/signing.key"

# Extra content files listed in the catalogue, beside the published ones.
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

echo "{\"http\":\"127.0.0.1:0\",\"https\":\"127.0.0.1:0\",\"cert_file\":\"certs/server.pem\",\"key_file\":\"certs/server.key\",\"api_keys_file\":\"api.key\",\"signing_key_file\":\"signing.key\",\"url_ttl_seconds\":900,\"hosts\":{\"content_cdn\":\"cdn.test\",\"catalogue_cdn\":\"catalogue.test\"}}" > "$WORK/service.json"
content_service_start "$CONTENT" "$WORK/service.json" /dev/null --storage "$WORK/storage" || exit 1
HTTP=$HTTP_PORT HTTPS=$HTTPS_PORT
HOSTS="\"dev_api\":\"127.0.0.1:$HTTP\",\"prod_api\":\"127.0.0.1:$HTTPS\",\"dev_storage\":\"127.0.0.1:$HTTPS\",\"prod_storage\":\"127.0.0.1:$HTTPS\",\"content_cdn\":\"cdn.test\",\"catalogue_cdn\":\"catalogue.test\""
echo "{\"stage\":\"I\",\"api_get_file\":\"GET_MULT_DEV\",\"api_key_file\":\"api.key\",\"hosts\":{$HOSTS},\"ca_file\":\"certs/ca.pem\",\"platform\":\"other\",\"app_data\":\"app\",\"persistent_data\":\"data\"}" > "$WORK/app.json"


start=$(date +%s.%N)
# SCREENSHOTS=DIR keeps a frame a second of the sync (slower: it renders every frame).
"$APP" sync --config "$WORK/app.json" ${SCREENSHOTS:+--screenshots "$SCREENSHOTS"} > "$WORK/sync.log"
sync_s=$(echo "$(date +%s.%N) - $start" | bc)
tail -n 1 "$WORK/sync.log"
# The work happened: every listed file arrived whole.
got=$(find "$WORK/app" -name 'bench_*' -size "${KB}k" | wc -l)
if [ "$got" -ne "$FILES" ]; then
  echo "CHECK FAILED: $got of $FILES content files arrived" >&2
  exit 1
fi

start=$(date +%s.%N)
for n in "${names[@]}"; do
  curl -s -f --cacert "$WORK/certs/ca.pem" -o /dev/null "https://127.0.0.1:$HTTPS/VarnelApps/VarnelAR/content/bundles/$n"
done
curl_s=$(echo "$(date +%s.%N) - $start" | bc)

echo "varnelar sync: ${sync_s} s (includes markers, catalogue and the scene change)"
echo "curl loop:     ${curl_s} s for $FILES files"
echo "ratio sync/curl: $(echo "scale=3; $sync_s / $curl_s" | bc)"
echo "extra per file: $(echo "scale=2; ($sync_s - $curl_s) * 1000 / $FILES" | bc) ms"

# 1,000 files of 4 KB with the frames paced at 60 a second against one curl over one connection,
# and the peak memory of a sync of one 500 MB bundle.
echo
"$BUILD/bench/sync/bench_sync_paced"
echo
"$(dirname "$0")/memory.sh" "$BUILD"
echo
"$(dirname "$0")/wire.sh" "$BUILD"
