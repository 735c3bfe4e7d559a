#!/usr/bin/env bash
# varnelar sync against the curl command-line tool fetching the same files in one process over
# one connection, side by side in one run, from the local content service over HTTPS:
#   large   - 5 content files of 20 MB (LARGE_FILES / LARGE_KB to change)
#   small   - 300 content files of 4 KB (SMALL_FILES / SMALL_KB)
#   nothing - a second sync with everything in place, against one curl of the catalogue
# Each row is the median of REPEAT runs (default 5) of each side; every sync is checked to have
# stored every file whole. Prints one ratio per row.
set -euo pipefail
BUILD="${1:?usage: wire.sh BUILD_DIR}"
REPEAT="${REPEAT:-5}"
LARGE_FILES="${LARGE_FILES:-5}" LARGE_KB="${LARGE_KB:-20480}"
SMALL_FILES="${SMALL_FILES:-300}" SMALL_KB="${SMALL_KB:-4}"
WORK=$(mktemp -d /tmp/varnelar-bench-wire.XXXXXX)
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
CDN='"content_cdn":"cdn.test","catalogue_cdn":"catalogue.test"'
echo "{\"http\":\"127.0.0.1:0\",\"https\":\"127.0.0.1:0\",\"cert_file\":\"certs/server.pem\",\"key_file\":\"certs/server.key\",\"api_keys_file\":\"api.key\",\"signing_key_file\":\"signing.key\",\"url_ttl_seconds\":900,\"hosts\":{$CDN}}" > "$WORK/service.json"
content_service_start "$CONTENT" "$WORK/service.json" "$WORK/service.log" --storage "$WORK/storage"
HTTP=$HTTP_PORT HTTPS=$HTTPS_PORT
BASE="https://127.0.0.1:$HTTPS/VarnelApps/VarnelAR"

# A catalogue of FILES files of KB each under the name prefix; the curl list of the same URLs.
content() {
  local prefix=$1 files=$2 kb=$3 names=()
  for i in $(seq -w 1 "$files"); do
    head -c $((kb * 1024)) /dev/urandom > "$BUNDLES/${prefix}_$i"
    names+=("${prefix}_$i")
  done
  python3 - "$WORK/$prefix.catalogue" "$prefix" "${names[@]}" <<'PY'
import json, sys
path, stamp, names = sys.argv[1], sys.argv[2], sys.argv[3:]
doc = {"data": [{"items": [{"assets_name": n} for n in names], "update": stamp}]}
open(path, "w").write(json.dumps(doc, separators=(",", ":")))
PY
  : > "$WORK/$prefix.curl"
  for n in "${names[@]}"; do
    printf 'url = "%s/content/bundles/%s"\noutput = "%s/curl/%s"\n' "$BASE" "$n" "$WORK" "$n" >> "$WORK/$prefix.curl"
  done
}
content large "$LARGE_FILES" "$LARGE_KB"
content small "$SMALL_FILES" "$SMALL_KB"

HOSTS="\"dev_api\":\"127.0.0.1:$HTTP\",\"prod_api\":\"127.0.0.1:$HTTPS\",\"dev_storage\":\"127.0.0.1:$HTTPS\",\"prod_storage\":\"127.0.0.1:$HTTPS\",$CDN"
echo "{\"stage\":\"I\",\"api_get_file\":\"GET_MULT_DEV\",\"api_key_file\":\"api.key\",\"hosts\":{$HOSTS},\"ca_file\":\"certs/ca.pem\",\"platform\":\"other\",\"app_data\":\"app\",\"persistent_data\":\"data\"}" > "$WORK/app.json"


now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
fresh() { rm -rf "$WORK/app" "$WORK/data" "$WORK/curl"; mkdir -p "$WORK/curl"; }
sync_once() { "$APP" sync --config "$WORK/app.json" > "$WORK/sync.log" 2>&1 || { cat "$WORK/sync.log" >&2; exit 1; }; }
# Every file of the row arrived whole, in the sync's folder and in curl's.
check() {
  local prefix=$1 where=$2 f
  for f in "$BUNDLES/${prefix}"_*; do
    cmp -s "$f" "$where/$(basename "$f")" || { echo "CHECK FAILED: $(basename "$f") not whole in $where" >&2; exit 1; }
  done
}

row() {
  local prefix=$1 label=$2 sync_t=() curl_t=() t
  cp "$WORK/$prefix.catalogue" "$WORK/storage/convertcsv.json"
  for _ in $(seq "$REPEAT"); do
    fresh
    t=$(now); sync_once; sync_t+=("$(echo "$(now) - $t" | bc)")
    check "$prefix" "$WORK/app/StreamingAssets/Resources"
    t=$(now); curl -s -f --cacert "$WORK/certs/ca.pem" -K "$WORK/$prefix.curl"; curl_t+=("$(echo "$(now) - $t" | bc)")
    check "$prefix" "$WORK/curl"
  done
  local s c
  s=$(printf '%s\n' "${sync_t[@]}" | median); c=$(printf '%s\n' "${curl_t[@]}" | median)
  printf '%-34s sync %7.3f s   curl %7.3f s   ratio %5.2f\n' "$label" "$s" "$c" "$(echo "scale=3; $s / $c" | bc)"
}

row large "$LARGE_FILES x $LARGE_KB KB"
row small "$SMALL_FILES x $SMALL_KB KB"

# Nothing to do: everything of the small row in place, the same stamp.
sync_t=() curl_t=()
for _ in $(seq "$REPEAT"); do
  t=$(now); sync_once; sync_t+=("$(echo "$(now) - $t" | bc)")
  grep -q "^synced $(( $(ls "$WORK/app/StreamingAssets/Marqen" | wc -l) + 1 )) files" "$WORK/sync.log" \
    || { echo "CHECK FAILED: a sync with nothing to do fetched content: $(tail -n 1 "$WORK/sync.log")" >&2; exit 1; }
  t=$(now); curl -s -f --cacert "$WORK/certs/ca.pem" -o /dev/null "$BASE/convertcsv.json"; curl_t+=("$(echo "$(now) - $t" | bc)")
done
s=$(printf '%s\n' "${sync_t[@]}" | median); c=$(printf '%s\n' "${curl_t[@]}" | median)
printf '%-34s sync %7.3f s   curl %7.3f s   ratio %5.2f\n' "nothing to do (vs one catalogue)" "$s" "$c" "$(echo "scale=3; $s / $c" | bc)"
t=$(now); "$APP" --version > /dev/null; echo "  (varnelar --version alone: $(echo "$(now) - $t" | bc) s)"
