#!/usr/bin/env bash
# Frame time of the 360° viewer's headset view against its panoramic view, off-screen at
# 1280x720, median of 5 runs each; prints the ratio.
# Usage: bench/viewer/run.sh BUILD_DIR [benchmark flags]
set -euo pipefail
BUILD="${1:?usage: $0 BUILD_DIR}"
exec "$BUILD/bench/viewer/viewer_bench" --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "${@:2}"
