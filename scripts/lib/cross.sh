# shellcheck shell=bash
# Test dependencies of the cross builds (arm64, win32-x64), made once per build folder.

# cross_prerequisites: ends the script unless what both cross stages build their native tests
# from is installed: Debian's GoogleTest sources.
cross_prerequisites() {
    need_file /usr/src/googletest/CMakeLists.txt googletest
}

# cross_test_dependencies TOOLCHAIN OUT JOBS [CMAKE_FLAG...]: GoogleTest (built with the
# CMAKE_FLAGs) for the cross build in OUT, where its CMake preset looks (OUT/googletest-install).
cross_test_dependencies() {
    local toolchain="$1" out="$2" jobs="$3"
    shift 3
    local target="${toolchain##*/toolchain-}"
    echo "==> GoogleTest for ${target%.cmake}"
    cross_googletest "$toolchain" "$out/googletest" "$PWD/$out/googletest-install" "$jobs" "$@"
}

# cross_googletest TOOLCHAIN BUILD_DIR PREFIX JOBS [CMAKE_FLAG...]: GoogleTest built from
# Debian's sources (/usr/src/googletest) with the cross toolchain, installed into PREFIX.
cross_googletest() {
    local toolchain="$1" build="$2" prefix="$3" jobs="$4"
    shift 4
    if [[ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]]; then
        cmake -S /usr/src/googletest -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
        cmake --build "$build" -j "$jobs" >/dev/null
        cmake --install "$build" >/dev/null
    fi
    echo "    $prefix"
}

# cross_test_addons ARCH TOOLCHAIN OUT: cross-builds the test addons (live-object counters, no
# external buffers, the foreign wrapper) into OUT/addon like the prebuilt one, and points the
# JavaScript tests at them through CS_TEST_ADDON_DIR instead of the host's build/.
cross_test_addons() {
    local arch="$1" toolchain="$2" out="$3"
    echo "==> test addons, cross-built for $arch"
    # shellcheck disable=SC2154  # cs_cmake_js_flags comes from lib/common.sh
    npx cmake-js compile --log-level warn -O "$out/addon" -p "$jobs" --arch "$arch" \
        "--CDCMAKE_TOOLCHAIN_FILE=$toolchain" --CDCS_BUILD_TEST_ADDONS=ON \
        "${cs_cmake_js_flags[@]}"
    export CS_TEST_ADDON_DIR="$PWD/$out/addon/test-addons" CS_REQUIRE_TEST_ADDONS=1
    file "$CS_TEST_ADDON_DIR"/*.node | sed 's/,.*//;s/^/    /'
}
