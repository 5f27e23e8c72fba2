#!/usr/bin/env bash
# Builds and runs the native benchmarks (Release). Extra arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${CS_BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCS_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)"
exec "$dir/cs_native_bench" "$@"
