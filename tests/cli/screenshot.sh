#!/usr/bin/env bash
# The start-up scene rendered off-screen: a PNG of the asked size that is not one flat colour.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
# A home of its own: no user config is found and the data folder is a fresh one.
export HOME="$T/home"; unset XDG_DATA_HOME XDG_CONFIG_HOME VARNELAR_CONFIG
"$APP" screenshot --scene Startup --frames 3 --size 360x640 --out "$T/s.png"
identify -format '%w %h' "$T/s.png" | grep -qx '360 640'
colours=$(convert "$T/s.png" -format '%k' info:)
[ "$colours" -gt 10 ] || { echo "only $colours colours"; exit 1; }
if "$APP" screenshot --scene Nowhere --frames 1 --out "$T/x.png" 2>/dev/null; then exit 1; fi
