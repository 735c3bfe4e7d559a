#!/usr/bin/env bash
# varnelar bundle info and preview on the sample bundles, and a file that is no bundle.
set -euo pipefail
APP="$1"; CONTENT="$2"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
"$CONTENT" sample --out "$T/sample" > /dev/null
fish="$T/sample/bundles/varnelar_tidegrid"
info=$("$APP" bundle info "$fish" --json)
python3 - "$info" <<'PY'
import json, sys
i = json.loads(sys.argv[1])
assert i["nodes"][0] == "varnelar_tidegrid", i["nodes"]
assert i["skins"] == 1 and i["joints"] >= 4, i
assert {"eat", "swim_straight"} <= {a["name"] for a in i["animations"]}, i["animations"]
assert {m["alpha"] for m in i["materials"]} == {"opaque", "mask", "blend"}, i["materials"]
assert all(t["width"] > 0 and t["height"] > 0 for t in i["textures"]), i["textures"]
PY
"$APP" bundle preview "$fish" --out "$T/fish.png" --clip eat --time 0.5 --size 320x240
python3 - "$T/fish.png" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", data[16:24])
assert (w, h) == (320, 240), (w, h)
PY
echo "not a bundle" > "$T/junk"
if msg=$("$APP" bundle info "$T/junk" 2>&1); then echo "junk accepted"; exit 1; fi
[ "$msg" = "$T/junk: not a glTF binary (GLB) file" ] || { echo "junk: $msg"; exit 1; }

# Previews move: two times of a skinned clip differ; an unknown clip names the clips there are.
"$APP" bundle preview "$fish" --out "$T/t0.png" --clip swim_straight --time 0 --size 160x120
"$APP" bundle preview "$fish" --out "$T/t1.png" --clip swim_straight --time 0.4 --size 160x120
if cmp -s "$T/t0.png" "$T/t1.png"; then echo "the clip does not move the preview"; exit 1; fi
if msg=$("$APP" bundle preview "$fish" --out "$T/x.png" --clip nosuch 2>&1); then
  echo "unknown clip accepted"; exit 1; fi
case "$msg" in *'no clip named "nosuch" (its clips: swim_straight, '*) ;;
  *) echo "nosuch: $msg"; exit 1;; esac
[ ! -e "$T/x.png" ] || { echo "a picture for an unknown clip"; exit 1; }

# A file named as glTF tools name it: the template is the node without ".glb"; the size on a page.
cp "$fish" "$T/varnelar_tidegrid.glb"
text=$("$APP" bundle info "$T/varnelar_tidegrid.glb")
case "$text" in *"on a page: "*" (page widths); its front (+Z) faces the page's bottom edge"*) ;;
  *) echo "info: $text"; exit 1;; esac
size=$("$APP" bundle info "$T/varnelar_tidegrid.glb" --json)
python3 - "$size" <<'PY'
import json, sys
s = json.loads(sys.argv[1])["size"]
assert len(s) == 3 and all(0.01 < v < 1 for v in s), s
PY
"$APP" bundle preview "$T/varnelar_tidegrid.glb" --on-page --out "$T/page.png" --size 160x120
[ -s "$T/page.png" ] || { echo "no on-page picture"; exit 1; }
