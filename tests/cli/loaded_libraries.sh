#!/usr/bin/env bash
# A run loads the libraries it uses: neither a start nor a headless render nor a sync brings in
# the video codecs, the window system or any of OpenCV (with its math libraries, and GDAL and
# GStreamer behind its codec and video modules); those are opened by the first recording, window
# or use of tracking. A headless sync, which plays nothing, opens no sound system either.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
names() { sed -n 's/.*file=\([^ ]*\) *\[0\];  \(needed\|dynamically loaded\) by.*/\1/p' | sort -u; }
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | names; }
heavy='libavcodec|libavformat|libswscale|libSDL2|libopencv_|libengine_tracking_|libtbb|liblapack|libgdal|libgst'
check() {
  local what="$1" limit="$2"; shift 2
  local libs
  libs=$(loaded "$@")
  local n
  n=$(echo "$libs" | wc -l)
  if echo "$libs" | grep -E "$heavy"; then echo "$what loads the above"; exit 1; fi
  [ "$n" -le "$limit" ] || { echo "$what loads $n libraries"; exit 1; }
  echo "$what: $n libraries"
}
# A start: the app itself, storage, networking, audio (curl alone brings 32).
check "--version" 65 "$APP" --version
# The software renderer (Mesa, LLVM) adds its own.
check "a headless screenshot" 150 "$APP" screenshot --scene Startup --frames 2 --size 90x160 --out "$T/s.png"
[ -s "$T/s.png" ]
# A sync of the built-in sample content, in folders of its own.
sound='libpulse|libjack'
libs=$(env -u VARNELAR_CONFIG HOME="$T" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" \
  LD_DEBUG=files "$APP" sync --timeout 120 2>&1 >"$T/sync.out" | names)
grep -q '^synced ' "$T/sync.out" || { echo "the sync did not end as done"; cat "$T/sync.out"; exit 1; }
if echo "$libs" | grep -E "$heavy|$sound"; then echo "a headless sync loads the above"; exit 1; fi
echo "a headless sync: $(echo "$libs" | wc -l) libraries"
# The AR scene on the synthetic page opens the tracking module, and through it OpenCV's
# computing modules, but not its codec and video ones (no video feed).
libs=$(env -u VARNELAR_CONFIG HOME="$T" XDG_CONFIG_HOME="$T/config" XDG_DATA_HOME="$T/data" \
  LD_DEBUG=files "$APP" screenshot --scene ARScene --frames 5 --size 90x160 --out "$T/ar.png" \
  2>&1 >/dev/null | names)
[ -s "$T/ar.png" ] || { echo "the AR scene did not render"; exit 1; }
for lib in libengine_tracking_vision.so libopencv_features2d; do
  echo "$libs" | grep -q "$lib" || { echo "the AR scene does not load $lib"; exit 1; }
done
if echo "$libs" | grep -E 'libopencv_videoio|libopencv_imgcodecs|libgdal|libgst'; then
  echo "the AR scene on the synthetic page loads the above"; exit 1
fi
echo "the AR scene: $(echo "$libs" | wc -l) libraries"
