#!/usr/bin/env bash
# Runs every test suite: the check that binding.gyp and CMakeLists.txt agree, the native
# GoogleTest suite through CTest, the addon build (with the test-only addons), the JavaScript
# suites against it and against the WebAssembly build, the type check of the declarations, the README's examples and the
# packaging scripts' tests.
# The native build is CMakePresets.json's `native` preset (build-native). Extra CMake flags can be
# passed in CS_CMAKE_FLAGS (native build) and CS_CMAKE_JS_FLAGS (addon build, cmake-js syntax); CI
# turns warnings into errors that way. CS_JOBS caps the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${CS_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# binding.gyp (the install-time build) and CMakeLists.txt name the same sources and defines.
node scripts/check-build-sync.js

# shellcheck disable=SC2086
cmake --preset native ${CS_CMAKE_FLAGS:-} >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

# The addon through the CMake build (the sources and flags of `npm install`'s node-gyp build, as
# checked above), into build/ over whatever node-gyp left there, plus the test addons under
# build/test-addons. Configure explicitly: `cmake-js compile` applies its -D flags only when it
# has to configure from scratch.
# shellcheck disable=SC2086
npx cmake-js configure --log-level warn --CDCS_BUILD_TEST_ADDONS=ON ${CS_CMAKE_JS_FLAGS:-} >/dev/null
npx cmake-js build --log-level warn --parallel "$jobs"

CS_REQUIRE_TEST_ADDONS=1 node --test --test-concurrency="$jobs" test/js/ test/bench/

# The same suite against the WebAssembly build (scripts/build-wasm.sh), which the package entry
# falls back to where no native binary loads. The tests about the native loader and the native
# shared library are skipped there (test/package/runtime-exclusions.txt, `wasm` lines), and so
# are those that need the native test addons (test/js/support/addons.js).
CS_JOBS="$jobs" bash scripts/build-wasm.sh >/dev/null
CONSENSUS_SHUFFLE_BACKEND=wasm node --test --test-concurrency="$jobs" test/js/

# The package around the addon: the type declarations under each TypeScript module setting, the
# README's code examples run against the built addon, and the packaging scripts.
node --test --test-concurrency="$jobs" test/types/ test/docs/ test/scripts/
