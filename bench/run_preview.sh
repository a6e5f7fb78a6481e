#!/usr/bin/env bash
# The encode window's preview of a 1 GiB file, against head(1) and cat(1) on the same file.
#   bench/run_preview.sh [build-folder] [extra bench_preview options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_preview -j "$(nproc)" >/dev/null
echo "== preview"
"$build/bench_preview" "$@"
