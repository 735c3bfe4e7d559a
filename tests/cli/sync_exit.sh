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

source "$(dirname "$0")/local_service.sh"
local_service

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

# Screenshots that cannot be written: an error before any work, not a quiet run.
mkdir -p "$T/shots-ro" && chmod 0555 "$T/shots-ro"
for shots in "$T/app.json/shots" "$T/shots-ro"; do
  STATUS=0
  "${AS_USER[@]}" "$APP" sync --config "$T/app.json" --screenshots "$shots" > "$T/out" 2> "$T/err" \
    || STATUS=$?
  [ "$STATUS" = 1 ] || fail "screenshots into $shots: exit $STATUS, not 1"
  grep -q "^sync: cannot write screenshots into" "$T/err" || fail "screenshots into $shots: not said"
done

sync_status
[ "$STATUS" = 0 ] || fail "a writable store: exit $STATUS, not 0"
[ -n "$("$APP" prefs --config "$T/app.json" get generation)" ] || fail "no stamp stored"
[ -z "$(find "$T/device" -name '.tmp-*')" ] || fail "temporary files left behind"
echo ok
