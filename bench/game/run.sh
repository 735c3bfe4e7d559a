#!/usr/bin/env bash
# Frame time of the feeding game with 200 food items in the water against the empty water,
# off-screen at 540x960, median of 5 runs each; prints the ratio.
# Usage: bench/game/run.sh BUILD_DIR [benchmark flags]
set -euo pipefail
BUILD="${1:?usage: $0 BUILD_DIR}"
exec "$BUILD/bench/game/game_bench" --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "${@:2}"
