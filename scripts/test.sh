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
#
# The core (the native build and tests, the addon, the JavaScript suite against it, the package
# checks) needs what a fresh machine has; without cmake, ninja or g++ the script stops at once,
# naming the Debian package. The steps of the WebAssembly build (the build, the JavaScript suite
# against it, the unit suites built as WebAssembly, the browser test) need Debian's clang-16
# toolchain for wasm32 (scripts/debian-packages.txt, group [wasm]; `npm run setup:debian`
# installs every group); where it is missing they are skipped, each with the reason and the
# packages to install, and counted as skipped. The browser test skips itself without Chromium.
# Under CS_REQUIRE_ALL=1 (CI) nothing may be skipped: a missing toolchain fails its steps.
source "$(dirname "$0")/lib/common.sh"

need cmake cmake
need ctest cmake
need ninja ninja-build
need g++ g++
wasm_missing="$(missing_tools "$(debian_packages wasm)" clang++-16 wasm-ld-16 \
    /usr/lib/wasm32-wasi/libc.a /usr/lib/wasm32-wasi/libc++.a /usr/lib/wasm32-wasi/libc++abi.a \
    /usr/lib/llvm-16/lib/clang/16/lib/wasi/libclang_rt.builtins-wasm32.a)"
# The browser test needs Chromium as well (CS_CHROMIUM, or chromium on the PATH).
browser_missing="$wasm_missing"
if [[ -z "${CS_CHROMIUM:-}" ]] && ! command -v chromium-browser >/dev/null; then
    chromium_missing="$(missing_tools "$(debian_packages browser)" chromium)"
    [[ -z "$chromium_missing" ]] ||
        browser_missing="${browser_missing:+$browser_missing; }$chromium_missing"
fi
# The unit suites built as WebAssembly compile GoogleTest from its sources as well.
wasm_unit_missing="$wasm_missing"
[[ -n "$wasm_unit_missing" ]] ||
    wasm_unit_missing="$(missing_tools googletest /usr/src/googletest/googletest/src/gtest-all.cc)"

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

# skip_step NAME REASON: a step not run for want of its toolchain (REASON names the packages to
# install): one skipped, or under CS_REQUIRE_ALL=1 one failed (lib/common.sh: skipped_step).
skip_step() {
    if skipped_step "$1" "$2"; then
        skipped=$((skipped + 1))
    else
        failed=$((failed + 1)) status=1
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

# build_sync NAME LOG: binding.gyp (the install-time build) and CMakeLists.txt use the same
# defines and flags; one check.
build_sync() {
    local name="$1" log="$2" start=$SECONDS rc=0
    node scripts/check-build-sync.js >"$log" 2>&1 || rc=$?
    report "$name" "$log" "$start" "$rc" $((rc == 0 ? 1 : 0)) $((rc == 0 ? 0 : 1)) 0
}

build_sync "build sync (binding.gyp, CMakeLists.txt)" "$logs/build-sync.log"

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
if [[ -z "$wasm_missing" ]]; then
    start=$SECONDS rc=0
    CS_JOBS="$jobs" bash scripts/build-wasm.sh >"$logs/wasm-build.log" 2>&1 || rc=$?
    built "WebAssembly build (scripts/build-wasm.sh)" "$logs/wasm-build.log" "$start" "$rc"
else
    skip_step "WebAssembly build (scripts/build-wasm.sh)" "$wasm_missing"
fi

# Its tests of the WebAssembly build are skipped without it (test/js/support/toolchain.js), not
# run against one left from before.
CS_REQUIRE_TEST_ADDONS=1 CS_NO_WASM_BUILD="$wasm_missing" \
    node_suite "JavaScript (test/js, test/bench)" "$logs/js.log" test/js/ test/bench/
awk '/^ *ok .* # SKIP .*apt-get install / { sub(/^.* # SKIP /, "  skipped: "); print; exit }' \
    "$logs/js.log"

# The same suite against the WebAssembly build. The tests about the native loader and the native
# shared library are skipped there (test/package/runtime-exclusions.txt, `wasm` lines), and so
# are those that need the native test addons (test/js/support/addons.js).
if [[ -z "$wasm_missing" ]]; then
    CONSENSUS_SHUFFLE_BACKEND=wasm node_suite "JavaScript against wasm (test/js)" \
        "$logs/js-wasm.log" test/js/
else
    skip_step "JavaScript against wasm (test/js)" "$wasm_missing"
fi

# The unit suites built as WebAssembly (preset wasm-tests) and run under node:wasi: where the
# WebAssembly SIMD128 paths are compared with the portable ones.
if [[ -z "$wasm_unit_missing" ]]; then
    start=$SECONDS rc=0
    { cmake --preset wasm-tests && cmake --build --preset wasm-tests -j "$jobs"; } \
        >"$logs/wasm-unit-build.log" 2>&1 || rc=$?
    built "WebAssembly unit tests (preset wasm-tests)" "$logs/wasm-unit-build.log" "$start" "$rc"
    node_suite "WebAssembly unit tests (test/wasm)" "$logs/wasm-unit.log" test/wasm/
else
    skip_step "WebAssembly unit tests (test/wasm)" "$wasm_unit_missing"
fi

# The browser entry (prebuilds/wasm32/browser.mjs, made by the WebAssembly build) in headless
# Chromium, directly and through an esbuild bundle.
if [[ -z "$browser_missing" ]]; then
    node_suite "browser (test/browser, headless Chromium)" "$logs/browser.log" test/browser/
else
    skip_step "browser (test/browser, headless Chromium)" "$browser_missing"
fi

# The package around the addon: the type declarations under each TypeScript module setting, the
# README's code examples run against the built addon, and the packaging scripts.
node_suite "package (test/types, test/docs, test/scripts)" "$logs/package.log" \
    test/types/ test/docs/ test/scripts/

closing
exit "$status"
