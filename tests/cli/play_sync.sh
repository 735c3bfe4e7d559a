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

source "$(dirname "$0")/local_service.sh"
local_service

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
