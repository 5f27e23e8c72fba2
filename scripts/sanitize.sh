#!/usr/bin/env bash
# Sanitizer runs: the native tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (once with clang++, once with g++: the presets asan-ubsan-clang and asan-ubsan-gcc), and the
# JavaScript suite against an addon built the same way into build-asan-ubsan-addon and loaded
# into the stock node binary with the sanitizer runtime preloaded. Any report (invalid access,
# undefined behaviour, leak) fails the run. Nothing outside those build folders is touched: the
# package's own build/ stays as it was.
#
#   scripts/sanitize.sh            native tests, then the JavaScript suite
#   scripts/sanitize.sh native     native tests only
#   scripts/sanitize.sh js         JavaScript suite only
#
# Environment:
#   CS_SANITIZE            -fsanitize= list (default address,undefined)
#   CS_SANITIZE_COMPILERS  compilers for the native tests (default "clang++ g++"; a clang build
#                          goes into the asan-ubsan-clang preset's folder, any other into the
#                          asan-ubsan-gcc one)
#   CS_SANITIZE_ADDON_CXX  compiler for the addon (default g++, the one cmake-js picks)
#   CS_CMAKE_FLAGS         extra CMake flags for the native builds
#   CS_JOBS                build and test parallelism (default: processors, at most 6)
source "$(dirname "$0")/lib/common.sh"

sanitizers="${CS_SANITIZE:-address,undefined}"
jobs="$(cs_jobs 6)"

# Stop at the first report of either sanitizer; LeakSanitizer runs at exit of every process.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# The AddressSanitizer runtime that code instrumented by compiler $1 needs: libasan of GCC, or
# Clang's libclang_rt.asan (which also carries UBSan's handlers).
asan_runtime() {
    local cxx="$1" path
    if "$cxx" --version 2>/dev/null | head -n 1 | grep -qi clang; then
        path="$("$cxx" -print-file-name="libclang_rt.asan-$(uname -m).so")"
    else
        path="$("$cxx" -print-file-name=libasan.so)"
    fi
    if [[ ! -f "$path" ]]; then
        echo "sanitize.sh: no AddressSanitizer runtime found for $cxx" >&2
        return 1
    fi
    echo "$path"
}

# Runs the stock node binary with an addon that compiler $1 built with AddressSanitizer, e.g.
#   node_with_sanitizers g++ --test test/js/
# node is not instrumented, so the runtime must be the first library of the process: it is
# preloaded. Leak detection stays on; scripts/lsan-node.supp names exactly the V8 heap-page
# records that stay allocated when node ends without tearing V8 down (uncaught exception,
# unhandled rejection, process.exit), and nothing else. Child processes (node --test runs each
# test file in one, tests may spawn more) inherit the preload and all options.
node_with_sanitizers() {
    local cxx="$1"
    shift
    local runtime
    runtime="$(asan_runtime "$cxx")"
    LD_PRELOAD="$runtime${LD_PRELOAD:+:$LD_PRELOAD}" \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-node.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        node "$@"
}

compiler_tag() {
    case "$1" in
        *clang*) echo clang ;;
        *) echo gcc ;;
    esac
}

native_tests() {
    local cxx preset
    for cxx in ${CS_SANITIZE_COMPILERS:-clang++ g++}; do
        preset="asan-ubsan-$(compiler_tag "$cxx")"
        echo "sanitize.sh: native tests, $cxx, -fsanitize=$sanitizers (build-$preset)"
        cmake --preset "$preset" -DCMAKE_CXX_COMPILER="$cxx" -DCS_SANITIZE="$sanitizers" \
            "${cs_cmake_flags[@]}" >/dev/null
        cmake --build --preset "$preset" -j "$jobs"
        ctest --preset "$preset" -j "$jobs"
    done
}

js_suite() {
    local cxx="${CS_SANITIZE_ADDON_CXX:-g++}"
    # The instrumented package build: build-asan-ubsan-addon/build/Release holds the addon as a
    # package's build/Release would, so node-gyp-build finds it there when
    # CONSENSUS_SHUFFLE_PREBUILD (its override of the package folder to load from) names the
    # folder; the test addons go to build/test-addons beside it.
    local pkg="$PWD/build-asan-ubsan-addon"
    local out="$pkg/build"
    echo "sanitize.sh: JavaScript suite, addon built by $cxx with -fsanitize=$sanitizers ($out)"
    # cmake-js compile/build configure only a directory without a CMake cache, so configure
    # explicitly: that is what makes the -fsanitize setting reach the build every time.
    npx cmake-js configure --log-level warn -O "$out" --cxx "$(command -v "$cxx")" \
        --CDCS_SANITIZE="$sanitizers" --CDCS_BUILD_TEST_ADDONS=ON
    npx cmake-js build --log-level warn -O "$out" --parallel "$jobs"

    export CONSENSUS_SHUFFLE_PREBUILD="$pkg"
    # The package's entry point must load exactly that file, or the suite would test another.
    node_with_sanitizers "$cxx" -e '
        require(".");
        const maps = require("fs").readFileSync("/proc/self/maps", "utf8");
        if (!maps.includes(process.argv[1])) {
            console.error("sanitize.sh: require(\".\") did not load " + process.argv[1]);
            process.exit(1);
        }' "$out/Release/consensus_shuffle.node"

    # The test-only addons (live-object counts, no external buffers) come from the same build.
    export CS_TEST_ADDON_DIR="$out/test-addons" CS_REQUIRE_TEST_ADDONS=1
    if [[ "$sanitizers" == *address* ]]; then
        node_with_sanitizers "$cxx" --test --test-concurrency="$jobs" test/js/
    else
        node --test --test-concurrency="$jobs" test/js/
    fi
}

case "${1:-all}" in
    native) native_tests ;;
    js) js_suite ;;
    all)
        native_tests
        js_suite
        ;;
    *)
        echo "usage: scripts/sanitize.sh [native|js|all]" >&2
        exit 2
        ;;
esac
