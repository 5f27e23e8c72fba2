#!/usr/bin/env bash
# Runs every test suite: the check that binding.gyp and CMakeLists.txt agree, the native
# GoogleTest suite through CTest, the addon build (with the test-only addons), the JavaScript
# suites against it, the type check of the declarations, the README's examples and the
# packaging scripts' tests.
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

# report NAME LOG SECONDS OK [PASSED FAILED SKIPPED]: the step's line; the log in full when the
# step failed.
report() {
    local name="$1" log="$2" seconds="$3" ok="$4" counts=""
    if (($# > 4)); then
        counts="$5 passed, $6 failed, $7 skipped"
        passed=$((passed + $5))
        failed=$((failed + $6))
        skipped=$((skipped + $7))
    fi
    if [[ "$ok" == ok ]]; then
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

# step NAME LOG COMMAND...: a step without counts of its own (a build); stops the run when it
# fails, since what follows needs it.
step() {
    local name="$1" log="$2" start=$SECONDS
    shift 2
    if "$@" >"$log" 2>&1; then
        report "$name" "$log" $((SECONDS - start)) ok
    else
        report "$name" "$log" $((SECONDS - start)) fail
        closing
        exit 1
    fi
}

# node_suite NAME LOG ARGS...: `node --test` over ARGS with TAP output, counted from the log.
# A runner that fails without a failed test in its counts (it died, or a file did not load)
# counts as one failure itself.
node_suite() {
    local name="$1" log="$2" start=$SECONDS rc=0 pass fail skip
    shift 2
    node --test --test-reporter=tap --test-concurrency="$jobs" "$@" >"$log" 2>&1 || rc=$?
    read -r pass fail skip < <(tap_counts "$log")
    if ((rc != 0 && fail == 0)); then
        echo "node --test exited with status $rc without a failed test in its counts" >>"$log"
        fail=1
    fi
    report "$name" "$log" $((SECONDS - start)) "$( ((rc == 0 && fail == 0)) && echo ok || echo fail)" \
        "$pass" "$fail" "$skip"
}

# ctest_suite NAME LOG: the native tests, counted from CTest's JUnit report.
ctest_suite() {
    local name="$1" log="$2" start=$SECONDS rc=0 junit="$logs/ctest.xml" tests=0 fail=0 skip=0
    ctest --preset native -j "$jobs" --output-junit "$PWD/$junit" >"$log" 2>&1 || rc=$?
    if [[ -f "$junit" ]]; then
        # The counts are attributes of the report's <testsuite> element.
        read -r tests fail skip < <(tr '\n' ' ' <"$junit" | grep -o '<testsuite [^>]*>' |
            grep -oE '\b(tests|failures|skipped|disabled)="[0-9]+"' | tr '="' '  ' |
            awk '{ n[$1] += $2 } END { print n["tests"] + 0, n["failures"] + 0, n["skipped"] + n["disabled"] }')
    fi
    if ((rc != 0 && fail == 0)); then
        echo "ctest exited with status $rc without a failed test in its report" >>"$log"
        fail=1
    fi
    report "$name" "$log" $((SECONDS - start)) "$( ((rc == 0 && fail == 0)) && echo ok || echo fail)" \
        $((tests - fail - skip > 0 ? tests - fail - skip : 0)) "$fail" "$skip"
}

# build_sync NAME LOG: binding.gyp (the install-time build) and CMakeLists.txt use the same
# defines and flags; one check.
build_sync() {
    local name="$1" log="$2" start=$SECONDS
    if node scripts/check-build-sync.js >"$log" 2>&1; then
        report "$name" "$log" $((SECONDS - start)) ok 1 0 0
    else
        report "$name" "$log" $((SECONDS - start)) fail 0 1 0
    fi
}

build_sync "build sync (binding.gyp, CMakeLists.txt)" "$logs/build-sync.log"

# shellcheck disable=SC2086  # CS_CMAKE_FLAGS is a list of flags, split on purpose
native_build() {
    cmake --preset native ${CS_CMAKE_FLAGS:-}
    cmake --build --preset native -j "$jobs"
}
step "native build (preset native)" "$logs/native-build.log" native_build
ctest_suite "native tests (ctest)" "$logs/native-tests.log"

# The addon through the CMake build (the sources and flags of `npm install`'s node-gyp build, as
# checked above), into build/ over whatever node-gyp left there, plus the test addons under
# build/test-addons. Configure explicitly: `cmake-js compile` applies its -D flags only when it
# has to configure from scratch.
# shellcheck disable=SC2086  # CS_CMAKE_JS_FLAGS is a list of flags, split on purpose
addon_build() {
    npx cmake-js configure --log-level warn --CDCS_BUILD_TEST_ADDONS=ON ${CS_CMAKE_JS_FLAGS:-}
    npx cmake-js build --log-level warn --parallel "$jobs"
}
step "addon and test addons (cmake-js)" "$logs/addon-build.log" addon_build

CS_REQUIRE_TEST_ADDONS=1 node_suite "JavaScript (test/js, test/bench)" "$logs/js.log" \
    test/js/ test/bench/

# The package around the addon: the type declarations under each TypeScript module setting, the
# README's code examples run against the built addon, and the packaging scripts.
node_suite "package (test/types, test/docs, test/scripts)" "$logs/package.log" \
    test/types/ test/docs/ test/scripts/

closing
exit "$status"
