#!/usr/bin/env bash
# Runs every test suite: the native GoogleTest suite through CTest, then the JavaScript suites
# against the built addon. Extra CMake flags can be passed in CS_CMAKE_FLAGS (CI turns warnings
# into errors that way).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc 2>/dev/null || echo 2)"
native_dir="${CS_NATIVE_BUILD_DIR:-build-native}"

# shellcheck disable=SC2086
cmake -S . -B "$native_dir" -DCS_BUILD_TESTS=ON ${CS_CMAKE_FLAGS:-} >/dev/null
cmake --build "$native_dir" -j "$jobs"
ctest --test-dir "$native_dir" --output-on-failure -j "$jobs"

# The addon, built by cmake-js as `npm install` does (incremental when nothing changed).
# shellcheck disable=SC2086
npx cmake-js compile --log-level warn ${CS_CMAKE_JS_FLAGS:-}

if compgen -G "test/js/*.test.js" >/dev/null || compgen -G "test/js/*.test.mjs" >/dev/null; then
    node --test --test-concurrency="$jobs" test/js/
fi
