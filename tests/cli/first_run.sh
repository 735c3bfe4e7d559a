#!/usr/bin/env bash
# A newcomer's first run, with an empty home: no config anywhere, so the app serves its built-in
# sample content itself, syncs it into the XDG data folder and finds a page on the synthetic
# table. Then where the config is looked for, `config init`, and a data folder that cannot be
# written. Nothing is left beside the executable or in the temporary folder.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'chmod -R u+w "$T" 2>/dev/null; rm -rf "$T"' EXIT
export HOME="$T/home" TMPDIR="$T/tmp"
unset XDG_DATA_HOME XDG_CONFIG_HOME VARNELAR_CONFIG VARNELAR_LOG
mkdir -p "$HOME" "$TMPDIR"
fail() { echo "$*"; [ -f "$T/play.log" ] && tail -n 20 "$T/play.log"; exit 1; }
BESIDE=$(dirname "$APP")
before=$(ls -A "$BESIDE")

cat > "$T/first.txt" <<'SCRIPT'
30 invoke DownloadAssetMarker.GetAPIData
31 wait scene LoginScene
32 invoke LoadSceneManager.LoadMyScene ARScene
33 wait scene ARScene
34 wait active /varnelar_tidegrid/varnelar_tidegrid
35 say found a page
35 quit
SCRIPT
(cd "$T" && "$APP" play --size 360x640 --frames 6000 --input first.txt \
  --synthetic-pages varnelar_tidegrid --synthetic-frames 600 > play.log 2>&1) || fail "first run failed"
grep -qx "no config: using the built-in sample content; see README to point at your service" "$T/play.log" \
  || fail "no line about the built-in content"
grep -qx "play: found a page" "$T/play.log" || fail "no page found"
grep -q "Sound clips missing" "$T/play.log" && fail "the shipped sounds were not found"
DATA="$HOME/.local/share/varnelar"
[ -f "$DATA/StreamingAssets/Resources/varnelar_tidegrid" ] || fail "no content in $DATA"
[ -f "$DATA/StreamingAssets/Marqen/varnelar_tidegrid.jpg" ] || fail "no marker in $DATA"
[ -f "$DATA/prefs.sqlite" ] || fail "no preference store in $DATA"
[ "$(ls -A "$BESIDE")" = "$before" ] || fail "written beside the executable: $(ls -A "$BESIDE")"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"

# A second run has everything: sync only checks and ends in LoginScene.
"$APP" sync > "$T/sync.log" 2>&1 || fail "second sync: $(cat "$T/sync.log")"

# Where the config comes from: --config, then $VARNELAR_CONFIG, then the user's config. Each
# names a stage of its own that no config may hold, so the error says which one was read.
mkdir -p "$HOME/.config/varnelar"
echo '{"stage": "user"}' > "$HOME/.config/varnelar/config.json"
echo '{"stage": "env"}' > "$T/env.json"
echo '{"stage": "given"}' > "$T/given.json"
read_stage() { "$APP" play --frames 1 "$@" 2>&1 | sed -n "s/^config: stage '\(.*\)' is not.*/\1/p"; }
[ "$(VARNELAR_CONFIG="$T/env.json" read_stage --config "$T/given.json")" = given ] || fail "--config not first"
[ "$(VARNELAR_CONFIG="$T/env.json" read_stage)" = env ] || fail "VARNELAR_CONFIG not second"
[ "$(read_stage)" = user ] || fail "the user's config not third"
[ "$(XDG_CONFIG_HOME="$T/xdg" read_stage)" = "" ] || fail "XDG_CONFIG_HOME not followed"
mkdir -p "$T/xdg/varnelar" && cp "$HOME/.config/varnelar/config.json" "$T/xdg/varnelar/"
[ "$(XDG_CONFIG_HOME="$T/xdg" read_stage)" = user ] || fail "no config read from XDG_CONFIG_HOME"
rm "$HOME/.config/varnelar/config.json"

# config init writes a commented config there, which the app then reads; it keeps an existing one.
echo "_0123456789abcdef0123456789abcdef" > "$T/api.key"
"$APP" config init --service http://127.0.0.1:9 --key "$T/api.key" > /dev/null || fail "config init"
CONFIG="$HOME/.config/varnelar/config.json"
grep -q '^  // ' "$CONFIG" || fail "no comments in the written config"
grep -q '"dev_api": *"127.0.0.1:9"' "$CONFIG" || fail "the service is not in the config"
"$APP" play --frames 1 > "$T/init.log" 2>&1 || fail "the written config: $(cat "$T/init.log")"
grep -q "built-in" "$T/init.log" && fail "the written config was not used"
if "$APP" config init --service http://127.0.0.1:9 2> "$T/err"; then fail "config init replaced a config"; fi
grep -q "exists; --force replaces it" "$T/err" || fail "$(cat "$T/err")"
rm "$CONFIG"

# A data folder that cannot be made is refused at once, naming it.
touch "$T/file"
if XDG_DATA_HOME="$T/file" "$APP" play --frames 1 > "$T/ro.log" 2>&1; then fail "an unusable data folder ran"; fi
grep -q "the data folder $T/file/varnelar cannot be written" "$T/ro.log" || fail "$(cat "$T/ro.log")"
echo ok
