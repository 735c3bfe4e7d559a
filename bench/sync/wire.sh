#!/usr/bin/env bash
# varnelar sync against the curl command-line tool fetching the same files in one process over
# one connection, side by side in one run, from the local content service over HTTPS:
#   large   - 5 content files of 20 MB (LARGE_FILES / LARGE_KB to change)
#   small   - 300 content files of 4 KB (SMALL_FILES / SMALL_KB)
#   nothing - a second sync with everything in place, against one curl of the catalogue
# Each row is the median of REPEAT runs (default 5) of each side, taken in turns. Every run is
# checked: each content file and marker image on the device is the service's (byte for byte),
# the catalogue's stamp is stored, the sync says how many files it fetched (all of them on a
# first start, no content file when nothing is to do), and curl's files are whole. Prints each
# row's ratio and its aim.
#   wire.sh BUILD [BASELINE_BUILD]   (a second build is run in the same turns, as "before")
set -euo pipefail
BUILD="${1:?usage: wire.sh BUILD_DIR [BASELINE_BUILD_DIR]}"
BASELINE="${2:-}"
REPEAT="${REPEAT:-5}"
LARGE_FILES="${LARGE_FILES:-5}" LARGE_KB="${LARGE_KB:-20480}"
SMALL_FILES="${SMALL_FILES:-300}" SMALL_KB="${SMALL_KB:-4}"
WORK=$(mktemp -d /tmp/varnelar-bench-wire.XXXXXX)
CONTENT="$BUILD/tools/varnelar-content"
APP="$BUILD/cli/varnelar"
BASE_APP="${BASELINE:+$BASELINE/cli/varnelar}"
[ -z "$BASE_APP" ] || [ -x "$BASE_APP" ] || { echo "no $BASE_APP" >&2; exit 2; }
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
fail() { echo "CHECK FAILED: $*" >&2; exit 1; }
# Runs one sync with APP; its time in SYNC_T, the number of files it fetched in FETCHED.
sync_once() {
  local app=$1 t status=0
  t=$(now)
  "$app" sync --config "$WORK/app.json" > "$WORK/sync.log" 2>&1 || status=$?
  [ "$status" = 0 ] || { cat "$WORK/sync.log" >&2; fail "$app sync exited $status"; }
  SYNC_T=$(echo "$(now) - $t" | bc)
  FETCHED=$(sed -n 's/^synced \([0-9]*\) files.*/\1/p' "$WORK/sync.log")
  [ -n "$FETCHED" ] || fail "$app sync did not say what it fetched: $(tail -n 1 "$WORK/sync.log")"
}
MARKER_LIST=$(find "$WORK/storage" -name MarkerData.json)
MARKERS=$(python3 -c 'import json,sys; print(" ".join(json.load(open(sys.argv[1]))["images"]))' "$MARKER_LIST")
MARKER_COUNT=$(echo "$MARKERS" | wc -w)
# Every file of the row arrived whole, in the sync's folder and in curl's.
check() {
  local prefix=$1 where=$2 f
  for f in "$BUNDLES/${prefix}"_*; do
    cmp -s "$f" "$where/$(basename "$f")" || fail "$(basename "$f") not whole in $where"
  done
}
# What a sync must leave: the row's content, every marker image, the catalogue's stamp.
check_device() {
  local prefix=$1 app=$2 m
  check "$prefix" "$WORK/app/StreamingAssets/Resources"
  for m in $MARKERS; do
    cmp -s "$WORK/storage/MarqenMarkers/$m" "$WORK/app/StreamingAssets/Marqen/$m" || fail "marker image $m not whole"
  done
  [ "$("$app" prefs --config "$WORK/app.json" get generation)" = "$prefix" ] || fail "the stamp '$prefix' is not stored"
}
ratio() { echo "scale=3; $1 / $2" | bc; }

# One row: REPEAT turns of a first sync (each build) and of curl fetching the row's files.
row() {
  local prefix=$1 label=$2 aim=$3 files=$4 sync_t=() base_t=() curl_t=()
  cp "$WORK/$prefix.catalogue" "$WORK/storage/convertcsv.json"
  for _ in $(seq "$REPEAT"); do
    for app in "$APP" $BASE_APP; do
      fresh
      sync_once "$app"
      check_device "$prefix" "$app"
      [ "$FETCHED" = $((MARKER_COUNT + 1 + files)) ] || fail "$app fetched $FETCHED files, not $((MARKER_COUNT + 1 + files))"
      if [ "$app" = "$APP" ]; then sync_t+=("$SYNC_T"); else base_t+=("$SYNC_T"); fi
    done
    local t
    t=$(now); curl -s -f --cacert "$WORK/certs/ca.pem" -K "$WORK/$prefix.curl"; curl_t+=("$(echo "$(now) - $t" | bc)")
    check "$prefix" "$WORK/curl"
  done
  report "$label" "$aim" "$(printf '%s\n' "${curl_t[@]}" | median)" \
    "$(printf '%s\n' "${sync_t[@]}" | median)" "$( [ -n "$BASE_APP" ] && printf '%s\n' "${base_t[@]}" | median)"
}
# label aim curl sync [baseline]
report() {
  local label=$1 aim=$2 c=$3 s=$4 b=${5:-}
  printf '%-34s sync %7.3f s   curl %7.3f s   ratio %5.2f (aim <= %s)' "$label" "$s" "$c" "$(ratio "$s" "$c")" "$aim"
  [ -z "$b" ] || printf '   baseline %7.3f s = %5.2f' "$b" "$(ratio "$b" "$c")"
  printf '\n'
}

row large "$LARGE_FILES x $LARGE_KB KB" 1.2 "$LARGE_FILES"
row small "$SMALL_FILES x $SMALL_KB KB" 2 "$SMALL_FILES"

# Nothing to do: everything of the small row in place, the same stamp; no content file is
# fetched (the catalogue, and marker images only where a build fetches them every start).
sync_t=() base_t=() curl_t=()
for _ in $(seq "$REPEAT"); do
  for app in "$APP" $BASE_APP; do
    sync_once "$app"
    check_device small "$app"
    [ "$FETCHED" -ge 1 ] && [ "$FETCHED" -le $((MARKER_COUNT + 1)) ] \
      || fail "$app fetched $FETCHED files with nothing to do: $(tail -n 1 "$WORK/sync.log")"
    if [ "$app" = "$APP" ]; then sync_t+=("$SYNC_T"); else base_t+=("$SYNC_T"); fi
  done
  t=$(now); curl -s -f --cacert "$WORK/certs/ca.pem" -o /dev/null "$BASE/convertcsv.json"; curl_t+=("$(echo "$(now) - $t" | bc)")
done
report "nothing to do (vs one catalogue)" 3 "$(printf '%s\n' "${curl_t[@]}" | median)" \
  "$(printf '%s\n' "${sync_t[@]}" | median)" "$( [ -n "$BASE_APP" ] && printf '%s\n' "${base_t[@]}" | median)"
t=$(now); "$APP" --version > /dev/null; echo "  (varnelar --version alone: $(echo "$(now) - $t" | bc) s)"
