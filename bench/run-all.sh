#!/usr/bin/env bash
# Runs every benchmark against its baseline and prints the results. Not part of the tests.
# A folder with a run.sh is run through it; otherwise each of its built benchmarks is run. A
# benchmark that fails (its checks, or its run) is reported and the rest still run; the exit
# status is non-zero when any failed.
set -uo pipefail
BUILD="${1:?usage: run-all.sh BUILD_DIR}"
HERE="$(cd "$(dirname "$0")" && pwd)"
failed=()

run() {
  local name=$1
  shift
  echo "== $name"
  "$@"
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "== $name FAILED (exit $status)"
    failed+=("$name")
  fi
}

for dir in "$HERE"/*/; do
  folder=$(basename "$dir")
  if [ -x "$dir/run.sh" ]; then
    run "$folder/run.sh" "$dir/run.sh" "$BUILD"
    continue
  fi
  found=0
  for exe in "$BUILD/bench/$folder"/*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    found=1
    run "$folder/$(basename "$exe")" "$exe" --benchmark_min_time=0.5
  done
  [ "$found" -eq 1 ] || { echo "== $folder: not built in $BUILD"; failed+=("$folder (not built)"); }
done

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all benchmarks ran and passed their checks"
