#!/bin/sh
# Runs the download benchmark: bench/net/run.sh BUILD_DIR [MEGABYTES [REPETITIONS]]
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [MEGABYTES [REPETITIONS]]" >&2
    exit 2
fi
build=$1
shift
command -v curl >/dev/null || { echo "run.sh: the curl tool is needed as the baseline" >&2; exit 1; }
exec "$build/bench/net/bench_net_download" "$@"
