#!/usr/bin/env bash
# The main job: sample content → published storage → content service on 127.0.0.1 → the app as
# an Android device, headless, through its whole journey (scripts/journey.txt): the start-up
# sync, "LoginScene", "ARScene" on the synthetic printed page with the ocean puzzle found, a
# photo and a 3-second video, the browsers and the 360° viewer, the page lost, the feeding game.
# Prints each step as it happens and where the files are. Leaves nothing running.
set -euo pipefail
BUILD="$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)"
WORK="${VARNELAR_DEMO_DIR:-$(mktemp -d /tmp/varnelar-demo.XXXXXX)}"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
JOURNEY="$(cd "$(dirname "$0")" && pwd)/journey.txt"
APP="$BUILD/cli/varnelar"
CONTENT="$BUILD/tools/varnelar-content"
say() { printf '\n== %s\n' "$*"; }
fail() { printf '\ndemo failed: %s\n' "$*" >&2; exit 1; }

source "$(dirname "$0")/content_service.sh"

# A kept folder starts over: the device syncs everything, the gallery holds this run's items.
rm -rf "$WORK/device" "$WORK/gallery" "$WORK/shots" "$WORK/dumps"
mkdir -p "$WORK/shots" "$WORK/dumps"

say "sample content (markers, bundles, sounds) → $WORK/source"
"$CONTENT" sample --out "$WORK/source" > "$WORK/content.log"
say "publish → $WORK/storage"
"$CONTENT" publish --src "$WORK/source" --out "$WORK/storage" >> "$WORK/content.log"
tail -n 1 "$WORK/content.log"
say "dev certificates → $WORK/certs"
"$CONTENT" dev-cert --out "$WORK/certs" >> "$WORK/content.log"

# Secrets live in files of their own, never in the configs or on a command line.
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' | sed 's/^/_/' > "$WORK/api.key"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$WORK/signing.key"
chmod 600 "$WORK/api.key" "$WORK/signing.key"

cat > "$WORK/service.json" <<JSON
{ "http": "127.0.0.1:0", "https": "127.0.0.1:0",
  "cert_file": "certs/server.pem", "key_file": "certs/server.key",
  "api_keys_file": "api.key", "signing_key_file": "signing.key", "url_ttl_seconds": 900,
  "hosts": { "content_cdn": "cdn.varnelar.test", "catalogue_cdn": "catalogue.varnelar.test" } }
JSON

PLAY=
stop() {
  [ -n "$PLAY" ] && kill -TERM "$PLAY" 2>/dev/null
  content_service_stop
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT TERM
content_service_start "$CONTENT" "$WORK/service.json" "$WORK/service.log" --storage "$WORK/storage" ||
  fail "the content service did not start"
say "content service on 127.0.0.1:$HTTP_PORT (http) and :$HTTPS_PORT (https)"
cat > "$WORK/app.json" <<JSON
{ "stage": "I", "api_get_file": "GET_MULT_DEV", "api_key_file": "api.key",
  "hosts": { "dev_api": "127.0.0.1:$HTTP_PORT", "prod_api": "127.0.0.1:$HTTPS_PORT",
             "dev_storage": "127.0.0.1:$HTTPS_PORT", "prod_storage": "127.0.0.1:$HTTPS_PORT",
             "content_cdn": "cdn.varnelar.test", "catalogue_cdn": "catalogue.varnelar.test" },
  "ca_file": "certs/ca.pem", "app_version": "1.0", "version_parlune_api": 1,
  "version_get_file_api": 2, "clear_cache": true, "platform": "android",
  "persistent_data": "device", "gallery_folder": "gallery" }
JSON

say "the app as an Android device, headless at 540x960: $(basename "$JOURNEY")"
steps=$(grep -c '^[0-9]* say ' "$JOURNEY")
# The synthetic camera sees the ocean-puzzle page alone, long enough for everything on it.
( cd "$WORK" && exec "$APP" play --config app.json --size 540x960 --frames 20000 \
    --input "$JOURNEY" --synthetic-pages varnelar_tidegrid --synthetic-frames 1800 \
    > play.log 2> play.err ) &
PLAY=$!
# Each "say" of the script is a step done; the rest of what the app logs goes to play.log.
said() { local n; n=$(grep -c '^play: ' "$WORK/play.log" 2>/dev/null); echo "${n:-0}"; }
shown=0
started=$SECONDS
report() {
  while [ "$shown" -lt "$(said)" ]; do
    shown=$((shown + 1))
    line=$(grep '^play: ' "$WORK/play.log" | sed -n "${shown}p")
    printf '[%2d/%d %3ds] %s\n' "$shown" "$steps" $((SECONDS - started)) "${line#play: }"
  done
}
while kill -0 "$PLAY" 2>/dev/null; do report; sleep 0.2; done
report
status=0
wait "$PLAY" || status=$?
PLAY=
kill -TERM "$SERVICE" 2>/dev/null || true
wait "$SERVICE" 2>/dev/null || true
trap - EXIT
[ "$status" -eq 0 ] || { tail -n 5 "$WORK/play.err" >&2; fail "the journey stopped (exit $status)"; }

say "checks"
q() { jq -r "$1" "$WORK/dumps/$2"; }
photo=$(ls "$WORK"/gallery/*/*.png 2>/dev/null | head -n 1)
video=$(ls "$WORK"/gallery/*/*.mp4 2>/dev/null | head -n 1)
[ -n "$photo" ] || fail "no photo in $WORK/gallery"
[ -n "$video" ] || fail "no video in $WORK/gallery"
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$video" | sort | tr '\n' ' ')
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
[ "$streams" = "aac h264 " ] || fail "the video holds '$streams', not H.264 + AAC"
content='.scenes.active.objects["/varnelar_tidegrid/varnelar_tidegrid"].active'
theme='.scenes.kept.objects["/AudioFx/Theme"].components[0].fields.playing'
score='.scenes.active.objects["/Fish"].components[] | select(.type == "FoodChecker") | .fields._score'
[ "$(q "$content" found.json)" = true ] && [ "$(q "$theme" found.json)" = true ] \
  || fail "found: content or theme not on"
[ "$(q "$content" lost.json)" = false ] && [ "$(q "$theme" lost.json)" = false ] \
  || fail "lost: content or theme still on"
points=$(q "$score" game.json)
awk "BEGIN { exit !($points > 0) }" || fail "the game's score is $points"
echo "sync:    $(grep -c '^Get Data Asset ' "$WORK/play.log") downloads, generation $("$APP" prefs --config "$WORK/app.json" get generation | cut -c1-12)…"
echo "found:   content on, theme $(q '.scenes.kept.objects["/AudioFx/Theme"].components[0].fields.clip' found.json) playing"
echo "lost:    content off, theme stopped"
echo "video:   $streams($(printf '%.1f' "$length") s)"
echo "game:    score $points"

say "result"
echo "photo:        $photo"
echo "video:        $video"
echo "screenshots:  $WORK/shots ($(ls "$WORK/shots" | wc -l) frames, 01-startup.png … 16-game.png)"
echo "dumps:        $WORK/dumps (the inspector at found, video, viewer, lost, game)"
echo "storage root: $WORK/device/Resources/ ($(ls "$WORK"/device/Resources | wc -l) content files, $(ls "$WORK"/device/Marqen | wc -l) marker images)"
echo "logs:         $WORK/play.log, $WORK/play.err, $WORK/service.log, $WORK/content.log"
