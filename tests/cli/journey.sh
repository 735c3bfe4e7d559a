#!/usr/bin/env bash
# The demo's journey, shorter, as one `varnelar play` run against the content service on
# 127.0.0.1, checked at each step from the inspector's dumps: synced into "LoginScene"; in
# "ARScene" the ocean puzzle found (content, feature buttons, theme music on); a photo and a
# video in the gallery (H.264 + AAC); the page lost (all of it off again); the game's score up.
set -euo pipefail
APP="$1"
CONTENT="$2"
T=$(mktemp -d)
SERVICE=
cleanup() {
  [ -n "$SERVICE" ] && { kill -TERM "$SERVICE" 2>/dev/null; wait "$SERVICE" 2>/dev/null || true; }
  [ -n "${KEEP:-}" ] || rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "$*"
  for f in play.log play.err service.log; do [ -f "$T/$f" ] && { echo "-- $f"; tail -n 8 "$T/$f"; }; done
  exit 1
}

source "$(dirname "$0")/local_service.sh"
local_service '"gallery_folder": "gallery"'

# At 360x640: "Start scanning" at 180 367, the shutter at 180 577. The shutter is held for 3 s:
# recording starts after 1 s, so the video lasts 2 s.
cat > "$T/journey.txt" <<'SCRIPT'
30 invoke DownloadAssetMarker.GetAPIData
32 wait scene LoginScene
33 dump login.json
40 tap 180 367
42 wait scene ARScene
43 wait inactive /ArUi/BlankScreen
44 wait active /varnelar_tidegrid/varnelar_tidegrid
45 dump found.json
50 tap 180 577
51 wait active /ArUi/NotifPanel
52 dump photo.json
60 press 180 577
240 release 180 577
241 wait inactive /ArUi/RecordingIndicator
242 wait active /ArUi/NotifPanel
243 wait inactive /varnelar_tidegrid/varnelar_tidegrid
244 dump lost.json
250 invoke LoadSceneManager.LoadMyScene SampleScene
252 wait scene SampleScene
253 wait inactive /App/LoadingScreen
280 tap 180 280
370 tap 130 220
460 tap 230 310
550 tap 170 250
640 tap 200 300
730 tap 150 270
880 dump game.json
880 quit
SCRIPT
(cd "$T" && "$APP" play --config app.json --size 360x640 --frames 8000 --input journey.txt \
  --synthetic-pages varnelar_tidegrid --synthetic-frames 600 > play.log 2> play.err) \
  || fail "play failed"

q() { jq -r "$1" "$T/$2"; }
objects='.scenes.active.objects'
kept='.scenes.kept.objects'
content="$objects[\"/varnelar_tidegrid/varnelar_tidegrid\"].active"
features="$objects[\"/ArUi/SP_Features\"].live"
pointer="$objects[\"/ArUi/GamePointer\"].active"
theme="$kept[\"/AudioFx/Theme\"].components[0].fields"
scanned="$objects[\"/ARScreen\"].components[] | select(.type == \"UIManager\") | .fields.currentScannedMarker"

# Synced: the storage root holds the content and the markers.
[ "$(q '.scenes.active.name' login.json)" = LoginScene ] || fail "not in LoginScene after the sync"
[ "$(ls "$T/device/Resources" | wc -l)" -gt 0 ] && [ "$(ls "$T/device/Marqen" | wc -l)" -gt 0 ] \
  || fail "nothing synced"

# Found: the content stands on the page, the theme plays, the feature buttons replace the pointer.
[ "$(q '.scenes.active.name' found.json)" = ARScene ] || fail "found: not in ARScene"
[ "$(q "$content" found.json)" = true ] || fail "found: content inactive"
[ "$(q "$features" found.json)" = true ] || fail "found: no feature buttons"
[ "$(q "$pointer" found.json)" = false ] || fail "found: the scan pointer is still up"
[ "$(q "$scanned" found.json)" = varnelar_tidegrid ] || fail "found: scanned '$(q "$scanned" found.json)'"
[ "$(q "$theme.playing" found.json)" = true ] || fail "found: the theme is not playing"
[ "$(q "$theme.clip" found.json)" != "" ] || fail "found: the theme has no clip"

# The photo is announced and in the gallery as a PNG of the screen.
[ "$(q "$objects[\"/ArUi/NotifPanel/Label\"].components[] | select(.type == \"Text\") | .fields.text" photo.json)" = "Photo is saved!" ] \
  || fail "photo: no saved notice"
photo=$(ls "$T"/gallery/*/*.png 2>/dev/null | head -n 1)
[ -n "$photo" ] || fail "no photo in the gallery"
[ "$(identify -format '%wx%h' "$photo")" = 360x640 ] || fail "photo is $(identify -format '%wx%h' "$photo")"

# The video: H.264 + AAC, about 2 s.
video=$(ls "$T"/gallery/*/*.mp4 2>/dev/null | head -n 1)
[ -n "$video" ] || fail "no video in the gallery"
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$video" | sort | tr '\n' ' ')
[ "$streams" = "aac h264 " ] || fail "video streams: '$streams'"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
awk "BEGIN { exit !($length > 1.8 && $length < 2.3) }" || fail "video lasts $length s"

# Lost: all of it off again, the pointer back.
[ "$(q "$content" lost.json)" = false ] || fail "lost: content still active"
[ "$(q "$features" lost.json)" = false ] || fail "lost: feature buttons still up"
[ "$(q "$pointer" lost.json)" = true ] || fail "lost: no scan pointer"
[ "$(q "$theme.playing" lost.json)" = false ] || fail "lost: the theme still plays"
[ "$(q "$scanned" lost.json)" = "" ] || fail "lost: still scanned"

# The game: taps dropped food and the fish ate some.
[ "$(q '.scenes.active.name' game.json)" = SampleScene ] || fail "game: not in SampleScene"
score=$(q "$objects[\"/Fish\"].components[] | select(.type == \"FoodChecker\") | .fields._score" game.json)
awk "BEGIN { exit !($score > 0) }" || fail "game: score $score"
