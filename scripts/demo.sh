#!/usr/bin/env bash
# The main job. Grows with the start-up chain; for now it says what it will do.
set -euo pipefail
BUILD="$1"
"$BUILD/cli/varnelar" --version
cat <<TXT
VarnelAR demo: this will write sample content, publish it, start the content service on
127.0.0.1, and run the app's start-up sync against it into a fresh data folder.
TXT
