#!/usr/bin/env bash
# Builds and runs the native benchmarks (the `bench` preset: Release, in build-bench). Extra
# arguments go to Google Benchmark; CS_CMAKE_FLAGS passes extra CMake flags, CS_JOBS caps the
# build's parallelism.
source "$(dirname "$0")/lib/common.sh"
cmake --preset bench "${cs_cmake_flags[@]}" >/dev/null
cmake --build --preset bench -j "$(cs_jobs)"
exec build-bench/cs_native_bench "$@"
