#!/usr/bin/env bash
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'chattr -R -i "$T" 2>/dev/null; rm -rf "$T"' EXIT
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
# A store that cannot be written: delete and clear fail and say so (root writes through file
# modes, so the file is made immutable instead where the file system allows it).
"$APP" prefs --persistent-data "$T" set generation abc
if [ "$(id -u)" -eq 0 ]; then locked=$(chattr +i "$T/prefs.sqlite" 2>/dev/null && echo yes || echo no)
else chmod a-w "$T" "$T/prefs.sqlite"; locked=yes; fi
if [ "$locked" = yes ]; then
  if "$APP" prefs --persistent-data "$T" delete generation 2>/dev/null; then echo "delete on a read-only store exited 0"; exit 1; fi
  if "$APP" prefs --persistent-data "$T" clear 2>/dev/null; then echo "clear on a read-only store exited 0"; exit 1; fi
fi
