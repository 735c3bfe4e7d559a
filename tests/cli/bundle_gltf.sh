#!/usr/bin/env bash
# varnelar bundle info and preview on glTF as makers' tools write it: a morphing triangle with a
# weights clip, a light and extensions used, required and unknown.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
# gltf.py OUT [required extension]: the GLB, node "wobbly".
cat > "$T/gltf.py" <<'PY'
import json, struct, sys
out, required = sys.argv[1], sys.argv[2:]
blob = b""
views, accessors = [], []
def add(fmt, values, count, type_, ctype=5126, minmax=None):
    global blob
    data = struct.pack("<" + fmt * len(values), *values)
    while len(data) % 4: data += b"\0"
    views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
    blob += data
    a = {"bufferView": len(views) - 1, "componentType": ctype, "count": count, "type": type_}
    if minmax: a["min"], a["max"] = minmax
    accessors.append(a)
    return len(accessors) - 1
pos = add("f", [0, 0, 0, 1, 0, 0, 0, 1, 0], 3, "VEC3", minmax=([0, 0, 0], [1, 1, 0]))
idx = add("H", [0, 1, 2], 3, "SCALAR", 5123)
lift = add("f", [0, 0, 0, 0, 0, 0, 0, 1, 0], 3, "VEC3", minmax=([0, 0, 0], [0, 1, 0]))
times = add("f", [0, 1], 2, "SCALAR", minmax=([0], [1]))
weights = add("f", [0, 1], 2, "SCALAR")
gltf = {
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_materials_unlit", "KHR_lights_punctual", "KHR_materials_clearcoat"],
  "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "intensity": 2}]}},
  "scenes": [{"nodes": [0]}], "scene": 0,
  "nodes": [{"name": "wobbly", "mesh": 0, "children": [1]},
            {"name": "lamp", "translation": [0, 0, 1],
             "extensions": {"KHR_lights_punctual": {"light": 0}}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": pos}, "indices": idx, "material": 0,
                              "targets": [{"POSITION": lift}]}], "weights": [0]}],
  "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 0.3, 0.1, 1]}, "doubleSided": True,
                 "extensions": {"KHR_materials_unlit": {}}}],
  "animations": [{"name": "wobble", "samplers": [{"input": times, "output": weights}],
                  "channels": [{"sampler": 0, "target": {"node": 0, "path": "weights"}}]}],
  "accessors": accessors, "bufferViews": views, "buffers": [{"byteLength": len(blob)}],
}
if required: gltf["extensionsRequired"] = required
text = json.dumps(gltf).encode()
while len(text) % 4: text += b" "
glb = struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + 8 + len(blob))
glb += struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(blob), b"BIN\0") + blob
open(out, "wb").write(glb)
PY
python3 "$T/gltf.py" "$T/wobbly"
info=$("$APP" bundle info "$T/wobbly" --json 2> "$T/warnings")
python3 - "$info" <<'PY'
import json, sys
i = json.loads(sys.argv[1])
e = i["extensions"]
assert e["used"] == ["KHR_materials_unlit", "KHR_lights_punctual", "KHR_materials_clearcoat"], e
assert e["required"] == [] and e["unsupported"] == ["KHR_materials_clearcoat"], e
assert i["morphTargets"] == 1 and i["lights"] == 1, i
assert [a["name"] for a in i["animations"]] == ["wobble"], i["animations"]
PY
# One warning, naming the ignored extension.
[ "$(grep -c KHR_materials_clearcoat "$T/warnings")" = 1 ] || { cat "$T/warnings"; exit 1; }
"$APP" bundle preview "$T/wobbly" --out "$T/0.png" --clip wobble --time 0 --size 160x120 2> /dev/null
"$APP" bundle preview "$T/wobbly" --out "$T/half.png" --clip wobble --time 0.5 --size 160x120 2> /dev/null
if cmp -s "$T/0.png" "$T/half.png"; then echo "the weights clip does not change the preview"; exit 1; fi
# Required and not read: refused, saying what to do.
python3 "$T/gltf.py" "$T/strict" KHR_materials_clearcoat
if msg=$("$APP" bundle info "$T/strict" 2>&1); then echo "a required unknown extension loaded"; exit 1; fi
case "$msg" in
  *"requires the glTF extension KHR_materials_clearcoat"*"export it without KHR_materials_clearcoat"*) ;;
  *) echo "strict: $msg"; exit 1 ;;
esac
