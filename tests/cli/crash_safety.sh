#!/usr/bin/env bash
# kill -9 of varnelar sync at N random moments (N=8 unless set; N=100 by hand), against the
# content service on 127.0.0.1. Rounds: the content changes (new bytes, a new catalogue stamp),
# the sync is killed once or twice, then started again and let finish. After every finished
# round each listed content file and marker image is byte-identical to the storage, no
# temporary or unlisted file is left, and the preference store passes its integrity check and
# holds the round's stamp.
#   crash_safety.sh APP CONTENT          N=100 crash_safety.sh APP CONTENT
set -euo pipefail
APP="$1"
CONTENT="$2"
N="${N:-8}"
T=$(mktemp -d)
SERVICE=
SYNC=
cleanup() {
  [ -n "$SYNC" ] && kill -KILL "$SYNC" 2>/dev/null
  [ -n "$SERVICE" ] && { kill -TERM "$SERVICE" 2>/dev/null; wait "$SERVICE" 2>/dev/null || true; }
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$T/sync.log" ] && tail -n 20 "$T/sync.log"; exit 1; }

source "$(dirname "$0")/local_service.sh"
local_service

BUNDLES="$T/storage/content/bundles"
MARKERS="$T/storage/MarqenMarkers"
DEVICE="$T/device"
published=$(jq -c '.data[0].items' "$T/storage/convertcsv.json")
# Files of many sizes beside the published bundles, so that kills land inside file writes.
EXTRA=(crash_a crash_b crash_c crash_d crash_e crash_f crash_g crash_h)

# New bytes for the extra files and a new stamp: the next start fetches everything again.
new_round() {
  local kb
  for name in "${EXTRA[@]}"; do
    kb=$((1 + RANDOM % 3072))
    head -c $((kb * 1024)) /dev/urandom > "$BUNDLES/$name"
  done
  jq -nc --argjson published "$published" --arg stamp "$1" --args \
    '{data: [{items: ($published + ($ARGS.positional | map({assets_name: .}))), update: $stamp}]}' \
    "${EXTRA[@]}" > "$T/storage/convertcsv.json"
}

# Counts what differs from the storage after a finished round.
corrupt=0 missing=0 stray=0
check_round() {
  local stamp="$1" name listed
  listed=$(jq -r '.data[0].items[].assets_name' "$T/storage/convertcsv.json")
  for name in $listed; do
    if [ ! -f "$DEVICE/Resources/$name" ]; then
      missing=$((missing + 1)); echo "missing: Resources/$name"
    elif ! cmp -s "$BUNDLES/$name" "$DEVICE/Resources/$name"; then
      corrupt=$((corrupt + 1)); echo "corrupt: Resources/$name"
    fi
  done
  for path in "$MARKERS"/*; do
    name=$(basename "$path")
    if [ ! -f "$DEVICE/Marqen/$name" ]; then
      missing=$((missing + 1)); echo "missing: Marqen/$name"
    elif ! cmp -s "$path" "$DEVICE/Marqen/$name"; then
      corrupt=$((corrupt + 1)); echo "corrupt: Marqen/$name"
    fi
  done
  # Anything else there: a temporary file, or a file no list names.
  while IFS= read -r path; do
    name=$(basename "$path")
    case "$path" in
      "$DEVICE/Resources/"*) grep -qxF "$name" <<< "$listed" && continue ;;
      "$DEVICE/Marqen/"*) [ -f "$MARKERS/$name" ] && continue ;;
      "$DEVICE/prefs.sqlite"*) [[ "$name" == *.tmp-* ]] || continue ;;
    esac
    stray=$((stray + 1)); echo "stray: ${path#"$DEVICE/"}"
  done < <(find "$DEVICE" -type f)
  [ "$(sqlite3 "$DEVICE/prefs.sqlite" 'PRAGMA integrity_check')" = ok ] ||
    fail "the preference store fails its integrity check"
  local stored
  stored=$("$APP" prefs --config "$T/app.json" get generation)
  [ "$stored" = "$stamp" ] || fail "the store holds the stamp '$stored', not '$stamp'"
}

run_sync() { "$APP" sync --config "$T/app.json" --timeout 120 > "$T/sync.log" 2>&1; }

# A first, whole run: how long a start takes, to spread the kills over it.
new_round round-0
began=$(date +%s%N)
run_sync || fail "the first sync failed"
whole_ms=$((($(date +%s%N) - began) / 1000000))
check_round round-0

kills=0 round=0 early=0 left=0
while [ "$kills" -lt "$N" ]; do
  round=$((round + 1))
  new_round "round-$round"
  for _ in $(seq $((1 + RANDOM % 2))); do
    [ "$kills" -lt "$N" ] || break
    "$APP" sync --config "$T/app.json" --timeout 120 > "$T/sync.log" 2>&1 &
    SYNC=$!
    sleep "$(awk -v ms=$((RANDOM * whole_ms / 32767)) 'BEGIN { printf "%.3f", ms / 1000 }')"
    kill -KILL "$SYNC" 2>/dev/null || true
    status=0
    wait "$SYNC" 2>/dev/null || status=$?
    SYNC=
    # A run that ended before its moment came is no kill.
    [ "$status" -eq 137 ] || continue
    kills=$((kills + 1))
    [ "$("$APP" prefs --config "$T/app.json" get generation)" = "round-$round" ] ||
      early=$((early + 1))
    left=$((left + $(find "$DEVICE" -name '*.tmp-*' | wc -l)))
  done
  run_sync || fail "round $round: the sync after the kills failed"
  check_round "round-$round"
done

echo "$kills kills in $round rounds, $early before the stamp was stored, $left temporary files" \
  "left by them (a whole sync takes ${whole_ms} ms): $corrupt corrupt, $missing missing, $stray stray"
[ $((corrupt + missing + stray)) -eq 0 ] || exit 1
