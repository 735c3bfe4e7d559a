#!/usr/bin/env bash
# Runs every benchmark against its baseline and prints the results. Not part of the tests.
set -euo pipefail
BUILD="${1:?usage: run-all.sh BUILD_DIR}"
HERE="$(cd "$(dirname "$0")" && pwd)"
for exe in "$BUILD"/bench/*/bench_*; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_min_time=0.5
done
for script in "$HERE"/*/run.sh; do
  [ -x "$script" ] || continue
  echo "== $script"
  "$script" "$BUILD"
done
