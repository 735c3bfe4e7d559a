#!/usr/bin/env bash
# varnelar run straight into "ARScene" in a real window under Xvfb, on synced sample content with
# the synthetic page as the camera: the window shows the AR screen — the camera picture of the
# table behind the UI, the coral shutter at the bottom — not the dark cover or the start-up look.
set -euo pipefail
APP="$1"
CONTENT="$2"
T=$(mktemp -d); trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "$*"; cat "$T/run.log"; exit 1; }

# The synced state of a device, written directly: marker images and content bundles.
"$CONTENT" sample --out "$T/source" > /dev/null
mkdir -p "$T/device/Marqen" "$T/device/Resources"
cp "$T"/source/markers/*.jpg "$T/device/Marqen/"
cp "$T"/source/bundles/* "$T/device/Resources/"
echo '{ "platform": "android", "persistent_data": "device", "gallery_folder": "gallery" }' > "$T/app.json"

# The colour at a point, as "r g b" in 0..255.
at() { convert "$T/w.png" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
near() { # near R G B TOLERANCE < "r g b"
  local r g b
  read -r r g b
  [ $(( (r - $1) * (r - $1) + (g - $2) * (g - $2) + (b - $3) * (b - $3) )) -le $(( $4 * $4 )) ]
}
# The AR screen at 360x640: the shutter's coral dot at 180 577, and the camera picture (not the
# deep-sea cover, 5 28 51) in the middle of the screen.
ar_screen() {
  at 180 577 | near 250 115 92 40 && ! at 180 200 | near 5 28 51 30
}

xvfb-run -a -s "-screen 0 360x640x24" bash -c "
  cd '$T' && '$APP' run --config app.json --scene ARScene --size 360x640 \
    --camera synthetic --synthetic-pages varnelar_tidegrid > run.log 2>&1 & P=\$!
  for _ in \$(seq 75); do sleep 0.2; import -window root '$T/w.png' 2>/dev/null || continue
    $(declare -f at near ar_screen); T='$T'; ar_screen && break; done
  kill -TERM \$P; wait \$P" || true
[ -f "$T/w.png" ] || fail "no screenshot of the window"
ar_screen || fail "the window does not show the AR screen: shutter $(at 180 577), middle $(at 180 200)"
