#!/usr/bin/env bash
# What each executable loads and how long it takes to start, against `curl --version`, side by
# side in one run (hyperfine, RUNS runs each, default 30):
#   version  varnelar --version
#   sync     varnelar sync with nothing to do (the built-in sample content, synced once before)
#   content  varnelar-content --version
#   track    varnelar-track --version
#   shot     varnelar screenshot of the start-up scene, headless, 2 frames
# Every command is checked (exit status, its output), and neither a start nor a sync may load
# OpenCV. Prints the shared libraries each loads, the mean start time, its ratio to curl's, and
# the aim for --version (3x curl).
#   run.sh BUILD [BASELINE_BUILD]   (a second build is run in the same turns, as "before")
set -euo pipefail
BUILD="${1:?usage: run.sh BUILD_DIR [BASELINE_BUILD_DIR]}"
BASELINE="${2:-}"
RUNS="${RUNS:-30}"
command -v hyperfine >/dev/null || { echo "bench/start needs hyperfine" >&2; exit 2; }
WORK=$(mktemp -d /tmp/varnelar-bench-start.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export ALSOFT_DRIVERS=null
unset VARNELAR_CONFIG
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"

names() { sed -n 's/.*file=\([^ ]*\) *\[0\];  \(needed\|dynamically loaded\) by.*/\1/p' | sort -u; }
cmd() { # BUILD KIND
  case "$2" in
    version) echo "$1/cli/varnelar --version" ;;
    sync) echo "$1/cli/varnelar sync --timeout 120" ;;
    content) echo "$1/tools/varnelar-content --version" ;;
    track) echo "$1/tools/track/varnelar-track --version" ;;
    shot) echo "$1/cli/varnelar screenshot --scene Startup --frames 2 --size 90x160 --out $WORK/s.png" ;;
  esac
}
check() { # BUILD KIND: runs it once, fails the bench when it did not do its work
  local out
  out=$($(cmd "$1" "$2") 2>&1) || { echo "$(cmd "$1" "$2") failed: $out" >&2; exit 1; }
  case "$2" in
    version|content|track) grep -qE '^varnelar[a-z-]* [0-9]+\.[0-9]+' <<<"$out" ||
      { echo "$2 printed no version: $out" >&2; exit 1; } ;;
    sync) grep -q '^synced ' <<<"$out" || { echo "the sync did not end as done: $out" >&2; exit 1; } ;;
    shot) [ -s "$WORK/s.png" ] || { echo "the screenshot wrote nothing" >&2; exit 1; } ;;
  esac
}
libs() { LD_DEBUG=files $(cmd "$1" "$2") 2>&1 >/dev/null | names; }

builds=("$BUILD")
[ -z "$BASELINE" ] || builds+=("$BASELINE")
for b in "${builds[@]}"; do
  "$b/cli/varnelar" sync --timeout 120 >/dev/null 2>&1 || true
done
printf '%-8s %-26s %-26s %s\n' kind "libraries (baseline)" "ms (baseline)" "ratio to curl (baseline)"
for kind in version sync content track shot; do
  runs=()
  for b in "${builds[@]}"; do
    check "$b" "$kind"
    runs+=("$(cmd "$b" "$kind")")
  done
  n=$(libs "$BUILD" "$kind" | wc -l)
  nb=""
  [ -z "$BASELINE" ] || nb=" ($(libs "$BASELINE" "$kind" | wc -l))"
  if [ "$kind" = version ] || [ "$kind" = sync ]; then
    if libs "$BUILD" "$kind" | grep -E 'libopencv_|libtbb'; then
      echo "$kind loads the above" >&2; exit 1
    fi
  fi
  hyperfine -N -w 3 -r "$RUNS" --export-json "$WORK/$kind.json" "${runs[@]}" "curl --version" \
    >/dev/null 2>&1
  python3 - "$WORK/$kind.json" "$kind" "$n$nb" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
curl = r[-1]["mean"]
ms = lambda x: "%.1f ± %.1f" % (x["mean"] * 1e3, x["stddev"] * 1e3)
t = ms(r[0]) + (" (%s)" % ms(r[1]) if len(r) == 3 else "")
q = "%.2f" % (r[0]["mean"] / curl) + (" (%.2f)" % (r[1]["mean"] / curl) if len(r) == 3 else "")
aim = "  aim <= 3" if sys.argv[2] == "version" else ""
print("%-8s %-26s %-26s %s%s" % (sys.argv[2], sys.argv[3], t, q, aim))
PY
done
echo "curl --version: $(LD_DEBUG=files curl --version 2>&1 >/dev/null | names | wc -l) libraries"
