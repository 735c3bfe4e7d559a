#!/usr/bin/env bash
# Runs the bundle benchmark from a build folder and prints its ratios (load vs parse, load vs
# clone, longest frame while loading vs idle, memory after release vs before, a 50 MB bundle's
# time to its first shown frame vs tinygltf's parse and its longest frame vs 50 ms, a Draco,
# meshopt and quantized rock's decode vs the plain one's).
# Usage: bench/bundles/run.sh BUILD_DIR [benchmark flags]
set -euo pipefail
BUILD="${1:?usage: $0 BUILD_DIR}"
exec "$BUILD/bench/bundles/bundles_bench" --benchmark_min_time=0.2 "${@:2}"
