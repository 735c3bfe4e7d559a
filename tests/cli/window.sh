#!/usr/bin/env bash
# varnelar run in a real window under Xvfb: the window shows the start-up scene.
set -euo pipefail
APP="$1"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT
# A home of its own: no user config is found and the data folder is a fresh one.
export HOME="$T/home"; unset XDG_DATA_HOME XDG_CONFIG_HOME VARNELAR_CONFIG
xvfb-run -a -s "-screen 0 360x640x24" bash -c "
  '$APP' run --size 360x640 > '$T/run.log' 2>&1 & P=\$!
  for _ in \$(seq 50); do sleep 0.2; import -window root '$T/w.png' 2>/dev/null || continue
    [ \"\$(convert '$T/w.png' -format '%k' info:)\" -gt 10 ] && break; done
  kill -TERM \$P; wait \$P"
colours=$(convert "$T/w.png" -format '%k' info:)
[ "$colours" -gt 10 ] || { echo "window shows $colours colours"; cat "$T/run.log"; exit 1; }
