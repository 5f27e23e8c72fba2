#!/usr/bin/env bash
# macOS and Windows cannot be built here, but their CMake configuration can still be generated:
# clang++ stands in for Apple clang and clang-cl for MSVC, try-compiles stop at static libraries
# (there is no Apple or Microsoft linker, SDK or C++ library here), and the cmake-js variables
# are passed by hand. The generated Ninja files are then checked for the addon's link options
# on each system. This catches a broken platform block; it says nothing about whether the code
# compiles there.
set -euo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d "${TMPDIR:-/tmp}/cs-platform-config.XXXXXX")"
trap 'rm -rf "$work"' EXIT
inc="$PWD/node_modules/node-api-headers/include"
fail=0

# expect FILE PATTERN WHAT
expect() {
    if grep -Eq -- "$2" "$1"; then
        echo "    ok: $3"
    else
        echo "    MISSING: $3 (no match for '$2' in $1)" >&2
        fail=1
    fi
}

echo "==> macOS (arm64), generated with clang++ --target=arm64-apple-macos11"
cmake -S . -B "$work/macos" -G Ninja -DCMAKE_SYSTEM_NAME=Darwin -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_COMPILER_TARGET=arm64-apple-macos11 \
    -DCMAKE_OSX_ARCHITECTURES=arm64 -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    -DCMAKE_JS_INC="$inc" -DCS_PREBUILD=ON >"$work/macos.log" 2>&1 ||
    { cat "$work/macos.log"; exit 1; }
ninja="$work/macos/build.ninja"
expect "$ninja" 'LINK_FLAGS = .*-undefined dynamic_lookup' "Node-API symbols resolved at load (-undefined dynamic_lookup)"
expect "$ninja" 'LINK_FLAGS = .*-exported_symbols_list,[^ ]*consensus_shuffle\.exp' "exported symbol list"

echo "==> Windows (x64), generated with clang-cl as MSVC"
clang_cl="$(command -v clang-cl || command -v clang-cl-14 || true)"
if [[ -z "$clang_cl" ]]; then
    echo "error: clang-cl not found (Debian's clang package provides clang-cl-14)" >&2
    exit 1
fi
llvm_bin="$(dirname "$(readlink -f "$clang_cl")")"
cmake -S . -B "$work/windows" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$clang_cl" -DCMAKE_CXX_COMPILER_TARGET=x86_64-pc-windows-msvc \
    -DCMAKE_LINKER="$llvm_bin/lld-link" -DCMAKE_AR="$llvm_bin/llvm-lib" \
    -DCMAKE_MT="$llvm_bin/llvm-mt" -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
    -DCMAKE_JS_INC="$inc" -DCMAKE_JS_LIB="$work/windows/node.lib" \
    -DCMAKE_JS_SRC="$PWD/node_modules/cmake-js/lib/cpp/win_delay_load_hook.cc" \
    '-DCMAKE_MSVC_RUNTIME_LIBRARY=MultiThreaded$<$<CONFIG:Debug>:Debug>' \
    >"$work/windows.log" 2>&1 || { cat "$work/windows.log"; exit 1; }
ninja="$work/windows/build.ninja"
expect "$ninja" 'LINK_FLAGS = .*/DELAYLOAD:NODE\.EXE' "node.exe loaded lazily (/DELAYLOAD:NODE.EXE)"
expect "$ninja" 'LINK_FLAGS = .*/DEF:[^ ]*consensus_shuffle\.def' "exports from consensus_shuffle.def"
expect "$ninja" 'LINK_LIBRARIES = .*node\.lib.*delayimp\.lib' "node.lib import library and delayimp.lib"
expect "$ninja" 'win_delay_load_hook\.cc' "cmake-js's delay-load hook compiled in"
expect "$ninja" 'FLAGS = .*/permissive- /Zc:__cplusplus /utf-8' "MSVC conformance flags"
expect "$ninja" 'FLAGS = .*-MT( |$)' "static C runtime (/MT)"

exit "$fail"
