#!/usr/bin/env bash
# Runs the render benchmark from a build folder: frame time of a loading-screen UI against a
# clear-only frame, off-screen at 1280x720, median of 5 runs each; prints the ratio.
# Usage: bench/render/run.sh BUILD_DIR [benchmark flags]
set -euo pipefail
BUILD="${1:?usage: $0 BUILD_DIR}"
exec "$BUILD/bench/render/render_bench" --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "${@:2}"
