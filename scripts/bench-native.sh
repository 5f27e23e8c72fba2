#!/usr/bin/env bash
# Builds and runs the native benchmarks (the `bench` preset: Release, in build-bench). Extra
# arguments go to Google Benchmark; CS_CMAKE_FLAGS passes extra CMake flags, CS_JOBS caps the
# build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2086
cmake --preset bench ${CS_CMAKE_FLAGS:-} >/dev/null
cmake --build --preset bench -j "${CS_JOBS:-$(nproc 2>/dev/null || echo 2)}"
exec build-bench/cs_native_bench "$@"
