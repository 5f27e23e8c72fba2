#!/usr/bin/env bash
# Runs every test suite: the check that binding.gyp and CMakeLists.txt agree, the native
# GoogleTest suite through CTest, the addon build (with the test-only addons), the JavaScript
# suites against it and against the WebAssembly build, the unit suites built as WebAssembly, the
# browser entry in headless Chromium, the type check of the declarations, the README's examples
# and the packaging scripts' tests.
#
# It prints one line per step and, last, one line over every runner: "N passed, N failed,
# N skipped" (CTest's counts from its JUnit report, node's from its TAP output). Each step's
# full output goes to build/test-logs/<step>.log; a step that fails has its log printed in full,
# and the script exits with status 1. A failed build ends the run; a failed suite does not, so
# that the closing line covers every runner.
#
# The native build is CMakePresets.json's `native` preset (build-native). Extra CMake flags can be
# passed in CS_CMAKE_FLAGS (native build) and CS_CMAKE_JS_FLAGS (addon build, cmake-js syntax); CI
# turns warnings into errors that way. CS_JOBS caps the parallelism.
source "$(dirname "$0")/lib/common.sh"

jobs="$(cs_jobs)"
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
echo "npm test: one line per step; full logs in $logs/"
passed=0
failed=0
skipped=0
status=0

# report NAME LOG START STATUS [PASSED FAILED SKIPPED]: the line of a step that began at START
# and ended with exit STATUS; it failed when STATUS is not 0 or it counted a failed test, and
# then its log is printed in full. A runner that fails without a failed test in its counts (it
# died, or a file did not load) counts as one failure itself.
report() {
    local name="$1" log="$2" seconds=$((SECONDS - $3)) rc="$4" counts=""
    if (($# > 4)); then
        local pass="$5" fail="$6" skip="$7"
        if ((rc != 0 && fail == 0)); then
            echo "(exit status $rc without a failed test in the counts: counted as one failure)" >>"$log"
            fail=1
        fi
        counts="$pass passed, $fail failed, $skip skipped"
        passed=$((passed + pass)) failed=$((failed + fail)) skipped=$((skipped + skip))
        ((fail == 0)) || rc=1
    fi
    if ((rc == 0)); then
        printf '%-46s ok   %-34s %4ss\n' "$name" "$counts" "$seconds"
    else
        status=1
        printf '%-46s FAIL %-34s %4ss\n' "$name" "$counts" "$seconds"
        echo "----- $log"
        cat "$log"
        echo "----- end of $log"
    fi
}

closing() {
    echo "$passed passed, $failed failed, $skipped skipped"
}

# built NAME LOG START STATUS: a build step; a failed build ends the run, since what follows
# needs it.
built() {
    report "$@"
    if (($4 != 0)); then
        closing
        exit 1
    fi
}

# node_suite NAME LOG ARGS...: `node --test` over ARGS with TAP output, counted from the log.
node_suite() {
    local name="$1" log="$2" start=$SECONDS rc=0 counts
    shift 2
    node --test --test-reporter=tap --test-concurrency="$jobs" "$@" >"$log" 2>&1 || rc=$?
    read -ra counts < <(tap_counts "$log")
    report "$name" "$log" "$start" "$rc" "${counts[@]}"
}

# ctest_suite NAME LOG: the native tests, counted from CTest's JUnit report.
ctest_suite() {
    local name="$1" log="$2" start=$SECONDS rc=0 junit="$logs/native-tests.xml" counts=(0 0 0)
    ctest --preset native -j "$jobs" --output-junit "$PWD/$junit" >"$log" 2>&1 || rc=$?
    [[ ! -f "$junit" ]] || read -ra counts < <(junit_counts "$junit")
    report "$name" "$log" "$start" "$rc" "${counts[@]}"
}

start=$SECONDS rc=0
{ cmake --preset native "${cs_cmake_flags[@]}" && cmake --build --preset native -j "$jobs"; } \
    >"$logs/native-build.log" 2>&1 || rc=$?
built "native build (preset native)" "$logs/native-build.log" "$start" "$rc"
ctest_suite "native tests (ctest)" "$logs/native-tests.log"

# The addon through the CMake build (the sources and flags of `npm install`'s node-gyp build, as
# checked above), into build/ over whatever node-gyp left there, plus the test addons under
# build/test-addons. Configure explicitly: `cmake-js compile` applies its -D flags only when it
# has to configure from scratch.
start=$SECONDS rc=0
{ npx cmake-js configure --log-level warn --CDCS_BUILD_TEST_ADDONS=ON "${cs_cmake_js_flags[@]}" &&
    npx cmake-js build --log-level warn --parallel "$jobs"; } >"$logs/addon-build.log" 2>&1 || rc=$?
built "addon and test addons (cmake-js)" "$logs/addon-build.log" "$start" "$rc"

# The WebAssembly build (prebuilds/wasm32), which the package entry falls back to where no native
# binary loads; the JavaScript suite tests the choice between the two.
start=$SECONDS rc=0
CS_JOBS="$jobs" bash scripts/build-wasm.sh >"$logs/wasm-build.log" 2>&1 || rc=$?
built "WebAssembly build (scripts/build-wasm.sh)" "$logs/wasm-build.log" "$start" "$rc"

CS_REQUIRE_TEST_ADDONS=1 node_suite "JavaScript (test/js, test/bench)" "$logs/js.log" \
    test/js/ test/bench/

# The same suite against the WebAssembly build. The tests about the native loader and the native
# shared library are skipped there (test/package/runtime-exclusions.txt, `wasm` lines), and so
# are those that need the native test addons (test/js/support/addons.js).
CONSENSUS_SHUFFLE_BACKEND=wasm node_suite "JavaScript against wasm (test/js)" "$logs/js-wasm.log" \
    test/js/

# The unit suites built as WebAssembly (preset wasm-tests) and run under node:wasi: where the
# WebAssembly SIMD128 paths are compared with the portable ones.
start=$SECONDS rc=0
{ cmake --preset wasm-tests && cmake --build --preset wasm-tests -j "$jobs"; } \
    >"$logs/wasm-unit-build.log" 2>&1 || rc=$?
built "WebAssembly unit tests (preset wasm-tests)" "$logs/wasm-unit-build.log" "$start" "$rc"
node_suite "WebAssembly unit tests (test/wasm)" "$logs/wasm-unit.log" test/wasm/

# The browser entry (prebuilds/wasm32/browser.mjs, made by the WebAssembly build) in headless
# Chromium, directly and through an esbuild bundle; skipped where no chromium is on PATH.
node_suite "browser (test/browser, headless Chromium)" "$logs/browser.log" test/browser/
awk '/^ok .* # SKIP chromium / { sub(/^.* # SKIP /, "  skipped: "); print; exit }' "$logs/browser.log"

# The package around the addon: the type declarations under each TypeScript module setting, the
# README's code examples run against the built addon, and the packaging scripts.
node_suite "package (test/types, test/docs, test/scripts)" "$logs/package.log" \
    test/types/ test/docs/ test/scripts/

closing
exit "$status"
