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
