#!/usr/bin/env bash
# Every executable as a user mistypes it: --help and --version answer and touch nothing; unknown
# options, numbers out of range and unknown names fail with a short message naming the fault.
set -euo pipefail
declare -A TOOL=([varnelar]="$1" [content]="$2" [sounds]="$3" [track]="$4")
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
export HOME="$T/home"; unset XDG_DATA_HOME XDG_CONFIG_HOME VARNELAR_CONFIG VARNELAR_LOG
fail() { echo "$*"; exit 1; }
cd "$T"

# tool|arguments|exit status|text the output holds
while IFS='|' read -r tool args status expected; do
  [ -z "$tool" ] && continue
  read -ra argv <<< "$args"
  got=0
  "${TOOL[$tool]}" "${argv[@]}" > out.txt 2>&1 || got=$?
  [ "$got" = "$status" ] || fail "$tool $args: exit $got, not $status: $(head -c 400 out.txt)"
  grep -qF -- "$expected" out.txt || fail "$tool $args: no '$expected' in: $(head -c 400 out.txt)"
  [ "$(wc -l < out.txt)" -le 60 ] || fail "$tool $args: $(wc -l < out.txt) lines of output"
done <<'CASES'
varnelar|--help|0|Usage: varnelar
varnelar|--version|0|varnelar 0.
varnelar|sync --help|0|--timeout
varnelar|sync --bogus|2|not expected: --bogus
varnelar|screenshot --bogus|2|not expected: --bogus
varnelar|play --frames 10 --bogus=1|2|not expected: --bogus=1
varnelar|sync --timeout 0|2|--timeout: must be 0.001 or more, not 0
varnelar|sync --timeout -1|2|--timeout: must be 0.001 or more, not -1
varnelar|play --frames 0|2|--frames: must be 1 or more, not 0
varnelar|run --frames -1|2|--frames: must be 0 or more, not -1
varnelar|screenshot --out x.png --frames 0|2|--frames: must be 1 or more, not 0
varnelar|play --synthetic-frames 0|2|--synthetic-frames: must be 1 or more, not 0
varnelar|play --frames many|2|--frames
varnelar|play --inspect x.json --inspect-frame 0|2|--inspect-frame: must be 1 or more, not 0
varnelar|play --scene Nope|1|no scene named 'Nope' (scenes: Startup, LoginScene, ARScene, SampleScene)
varnelar|screenshot --scene Nope --out x.png|1|(scenes: Startup, LoginScene, ARScene, SampleScene)
varnelar|prefs get nosuchkey|1|no key 'nosuchkey'
varnelar|--log-level loud info paths|2|--log-level: loud not in
varnelar|config init|2|--service is required
varnelar|config init --service ftp://x|1|--service must be http://HOST[:PORT] or https://HOST[:PORT]
varnelar|play --config missing.json|1|config: cannot read missing.json
content|--help|0|Usage: varnelar-content
content|--version|0|varnelar-content 0.
content|publish --bogus|2|not expected: --bogus
content|publish --src a --out b --min-rating 101|2|--min-rating
content|serve --help|0|--storage
sounds|--help|0|Usage: varnelar-sounds
sounds|--version|0|varnelar-sounds 0.
sounds||2|DIR is required
sounds|--bogus out|2|not expected: --bogus
track|--help|0|Usage: varnelar-track
track|--version|0|varnelar-track 0.
track|--count 0 --write-synthetic s|2|--count: must be 1 or more, not 0
track|--bogus|2|not expected: --bogus
track|--markers . --camera /dev/video-none|1|Camera feed cannot be opened: /dev/video-none
CASES
# --help and --version are never taken as a folder or file to write.
[ -z "$(ls -A "$T" | grep -v '^out.txt$\|^home$')" ] || fail "files left: $(ls -A "$T")"

# VARNELAR_LOG and --log-level: the built-in service's request lines are debug lines; a normal
# run prints none of them.
requests() { "$@" play --frames 30 2>&1 | grep -c 'MarkerData.json 200' || true; }
[ "$(requests "${TOOL[varnelar]}")" = 0 ] || fail "debug lines at the default level"
[ "$(requests "${TOOL[varnelar]}" --log-level debug)" = 1 ] || fail "--log-level debug shows nothing"
[ "$(VARNELAR_LOG=debug requests "${TOOL[varnelar]}")" = 1 ] || fail "VARNELAR_LOG=debug shows nothing"
[ "$(VARNELAR_LOG=debug requests "${TOOL[varnelar]}" --log-level info)" = 0 ] \
  || fail "--log-level does not win over VARNELAR_LOG"
VARNELAR_LOG=loud "${TOOL[varnelar]}" info paths > out.txt 2>&1 && fail "VARNELAR_LOG=loud accepted"
grep -qF "VARNELAR_LOG must be error, warn, info or debug, not 'loud'" out.txt || fail "$(cat out.txt)"
echo ok
