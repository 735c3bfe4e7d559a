#!/usr/bin/env bash
# A run loads the libraries it uses: neither a start nor a headless render brings in the video
# codecs, the window system or OpenCV's codec and video modules (with GDAL and GStreamer behind
# them); those are opened by the first recording, window or video feed.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\) *\[0\];  \(needed\|dynamically loaded\) by.*/\1/p' | sort -u; }
heavy='libavcodec|libavformat|libswscale|libSDL2|libopencv_imgcodecs|libopencv_videoio|libgdal|libgst'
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
# A start: the app itself, storage, networking, audio, tracking (curl alone brings 32).
check "--version" 90 "$APP" --version
# The software renderer (Mesa, LLVM) adds its own.
check "a headless screenshot" 150 "$APP" screenshot --scene Startup --frames 2 --size 90x160 --out "$T/s.png"
[ -s "$T/s.png" ]
