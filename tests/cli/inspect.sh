#!/usr/bin/env bash
# The inspector's dump of the start-up scene, and scripted taps: Start raises the failure notice
# (a config that names no service), OK dismisses it; actions and flags that are wrong fail naming
# the fault.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
fail() { echo "$*"; exit 1; }
# A home of its own: no user config is found and the data folder is a fresh one.
export HOME="$T/home"; unset XDG_DATA_HOME XDG_CONFIG_HOME VARNELAR_CONFIG
echo '{}' > "$T/none.json"

"$APP" screenshot --config "$T/none.json" --scene Startup --frames 5 --out "$T/x.png" --inspect "$T/s.json"
q() { jq -r "$1" "$2"; }
[ "$(q '.frame' "$T/s.json")" = 5 ] || fail "frame"
kept='.scenes.kept.objects'
[ "$(q "$kept[\"/App/LoadingScreen\"].active" "$T/s.json")" = false ] || fail "loading screen shown"
for bar in Bar/loadImage FileBar/DummImage; do
  fill=$(q "$kept[\"/App/LoadingScreen/$bar\"].components[] | select(.type == \"Image\") | .fields.fillAmount" "$T/s.json")
  [ "$fill" = 0 ] || fail "$bar fill $fill"
done
[ "$(q '.scenes.active.objects["/UiRoot/StartButton"].components[] | select(.type == "Button") | .fields.onClick[0].call' "$T/s.json")" = "DownloadAssetMarker.GetAPIData" ] || fail "start binding"
# Two runs of a scene that waits for nothing give the same text.
for n in 1 2; do "$APP" screenshot --config "$T/none.json" --scene LoginScene --frames 3 --out "$T/l.png" --inspect "$T/l$n.json"; done
diff "$T/l1.json" "$T/l2.json" || fail "two dumps of the same state differ"

# Start at frame 10, then OK on the notice at frame 60 (pixels from the top-left at 360x640);
# the failed request (no service configured) raises the notice within a few frames.
printf '# start, then dismiss\n10 tap 180 360\n60 tap 180 377   # the OK button\n' > "$T/taps.txt"
"$APP" play --config "$T/none.json" --size 360x640 --frames 70 --input "$T/taps.txt" --inspect "$T/p50.json" --inspect-frame 50 --shot 50:"$T/p50.png"
notice='.scenes.active.objects["/UiRoot/FailureNotice"].active'
[ "$(q "$notice" "$T/p50.json")" = true ] || fail "no notice after Start"
[ "$(q '.frame' "$T/p50.json")" = 50 ] || fail "dump not at frame 50"
[ -s "$T/p50.png" ] || fail "no shot"
"$APP" play --config "$T/none.json" --size 360x640 --frames 70 --input "$T/taps.txt" --inspect "$T/p70.json"
[ "$(q "$notice" "$T/p70.json")" = false ] || fail "OK did not dismiss the notice"

# Press, release and drag: a click needs press and release on the button (Start at 180 360).
while IFS='|' read -r script shown; do
  printf "$script" > "$T/pointer.txt"
  "$APP" play --config "$T/none.json" --size 360x640 --frames 50 --input "$T/pointer.txt" --inspect "$T/pointer.json"
  [ "$(q "$notice" "$T/pointer.json")" = "$shown" ] || fail "'$script': notice shown $(q "$notice" "$T/pointer.json")"
done <<'CASES'
10 press 180 360\n12 release 180 360\n|true
10 press 180 360\n12 release 20 20\n|false
10 drag 180 360 180 364 3\n|true
10 drag 20 20 180 360 3\n|false
CASES

# Each bad script line fails the run with the line number and the reason.
while IFS='|' read -r line expected; do
  printf '%s\n' "$line" > "$T/bad.txt"
  if "$APP" play --config "$T/none.json" --frames 2 --input "$T/bad.txt" 2> "$T/err.txt"; then fail "'$line' ran"; fi
  grep -qF -- "$expected" "$T/err.txt" || fail "'$line': $(cat "$T/err.txt")"
done <<'CASES'
3 invoke DownloadAssetMarker.Nope|bad.txt:1: invoke: unknown operation 'DownloadAssetMarker.Nope': DownloadAssetMarker has GetAPIData
3 invoke Nobody.GetAPIData|unknown operation 'Nobody.GetAPIData': no type 'Nobody' has registered operations
3 invoke NotifyScript.NotifyMe now|NotifyScript.NotifyMe takes no argument, got 'now'
3 invoke LoadSceneManager.LoadMyScene|LoadSceneManager.LoadMyScene takes a text
x tap 1 2|starts with its frame number
3 fly 1 2|unknown action 'fly'
3 tap 1|expected tap X Y
3 drag 1 2 3 4 0|FRAMES must be 1 or more
3 key Hyper|unknown key 'Hyper'
3 wait soon LoginScene|expected wait scene NAME, wait active PATH or wait inactive PATH
3 wait active UiRoot/FailureNotice|an inspector path starts with '/', not 'UiRoot/FailureNotice'
3 shot|expected shot FILE.png
3 dump a.json b.json|expected dump FILE.json
3 say|expected say TEXT
3 quit now|expected quit
2147483647 tap 10 10|bad.txt:1: a line starts with its frame number (1 to 5184000), not '2147483647'
99999999999 key a|bad.txt:1: a line starts with its frame number (1 to 5184000)
1 drag 0 0 10 10 2147483647|bad.txt:1: drag: FRAMES must be at most 36000, not 2147483647
5183990 drag 0 0 10 10 20|bad.txt:1: frame 5184011 is after the last frame a script may use (5184000)
5184000 tap 1 1|bad.txt:1: frame 5184001 is after the last frame a script may use (5184000)
5184000 key a|bad.txt:1: frame 5184001 is after the last frame a script may use (5184000)
3 tap 1e300 5|bad.txt:1: a point lies at most 100000 pixels from the corner, not 1e300
3 drag 0 0 5 -200000 4|bad.txt:1: a point lies at most 100000 pixels from the corner, not -200000
CASES
# A known operation with nothing to call it on fails when its frame comes.
printf '2 invoke GetFileReources.LoadAssets\n' > "$T/none.txt"
if "$APP" play --config "$T/none.json" --scene LoginScene --frames 3 --input "$T/none.txt" 2> "$T/err.txt"; then fail "ran without a target"; fi
grep -qF "invoke GetFileReources.LoadAssets: no GetFileReources in the loaded scenes at frame 2" "$T/err.txt" \
  || fail "$(cat "$T/err.txt")"

# A text argument: the scene loader switches to the scene it names.
printf '2 invoke LoadSceneManager.LoadMyScene LoginScene\n' > "$T/load.txt"
"$APP" play --config "$T/none.json" --size 360x640 --frames 20 --input "$T/load.txt" --inspect "$T/load.json"
[ "$(q '.scenes.active.name' "$T/load.json")" = LoginScene ] || fail "LoadMyScene did not load"

# Waits: the script's clock stands still until the notice is up, so the dump two script frames
# later shows it however many frames the request took; say prints, quit ends the run there.
printf '10 tap 180 360\n11 wait active /UiRoot/FailureNotice\n12 say notice up\n13 dump %s\n13 quit\n' \
  "$T/w.json" > "$T/wait.txt"
"$APP" play --config "$T/none.json" --size 360x640 --frames 600 --input "$T/wait.txt" --inspect "$T/end.json" > "$T/out.txt"
[ "$(q "$notice" "$T/w.json")" = true ] || fail "wait: no notice at the dump"
[ "$(cat "$T/out.txt")" = "play: notice up" ] || fail "say printed '$(cat "$T/out.txt")'"
[ "$(q '.frame' "$T/end.json")" -lt 600 ] || fail "quit did not end the run"
[ "$(q '.frame' "$T/end.json")" = "$(q '.frame' "$T/w.json")" ] || fail "the run went on after quit"
# A wait that never comes true fails after a minute of frames, naming its line.
printf '# never\n2 wait scene Nowhere\n' > "$T/never.txt"
if "$APP" play --config "$T/none.json" --scene LoginScene --size 90x160 --frames 4000 --input "$T/never.txt" 2> "$T/err.txt"; then
  fail "an endless wait passed"
fi
grep -qF "never.txt:2: wait scene Nowhere: not met after 3600 frames (the active scene is LoginScene)" "$T/err.txt" \
  || fail "$(cat "$T/err.txt")"
# A wait still unmet when the frames run out fails with its line, as a wait never reached does;
# so does a start-up chain that stopped at the failure notice (no service in the config).
while IFS='|' read -r script args expected; do
  printf "$script" > "$T/short.txt"
  read -ra extra <<< "${args//\$T/$T}"
  if "$APP" play "${extra[@]}" --size 90x160 --input "$T/short.txt" 2> "$T/err.txt"; then
    fail "'$script' passed"
  fi
  grep -qF -- "$expected" "$T/err.txt" || fail "'$script': $(cat "$T/err.txt")"
done <<'CASES'
2 wait scene Nowhere\n|--scene LoginScene --frames 30|short.txt:1: wait scene Nowhere: not met by the last frame (30; the active scene is LoginScene)
# waits\n2 say hi\n50 wait scene LoginScene\n|--scene LoginScene --frames 20|short.txt:3: wait scene LoginScene: not met by the last frame (20
5 invoke DownloadAssetMarker.GetAPIData\n6 wait scene LoginScene\n|--config $T/none.json --frames 120|short.txt:2: wait scene LoginScene: not met by the last frame (120; the active scene is Startup)
CASES
# A wait met in time passes as before.
printf '2 wait scene LoginScene\n3 say in\n' > "$T/met.txt"
"$APP" play --config "$T/none.json" --scene LoginScene --size 90x160 --frames 10 --input "$T/met.txt" > /dev/null || fail "a met wait failed"
