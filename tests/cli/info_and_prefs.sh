#!/usr/bin/env bash
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
out=$("$APP" info paths --platform android --persistent-data "/data/my app")
[ "$out" = '{"storage_root":"/data/my%20app/Resources/","storage_root_url":"file:///data/my%2520app/Resources/","marker_folder":"/data/my%20app/Marqen/"}' ] || { echo "paths: $out"; exit 1; }
echo '{"stage":"III","app_version":"2.1","version_parlune_api":1,"version_get_file_api":2}' > "$T/c.json"
[ "$("$APP" info version --config "$T/c.json")" = "v.2.1..1.2.III" ]
"$APP" prefs --persistent-data "$T" set generation abc
[ "$("$APP" prefs --persistent-data "$T" get generation)" = "abc" ]
"$APP" prefs --persistent-data "$T" delete generation
if "$APP" prefs --persistent-data "$T" get generation; then echo "deleted key still there"; exit 1; fi
echo '{"stage":"IV"}' > "$T/bad.json"
msg=$("$APP" info version --config "$T/bad.json" 2>&1 || true)
[ "$msg" = "config: stage 'IV' is not one of I, II, III" ] || { echo "bad config: $msg"; exit 1; }
