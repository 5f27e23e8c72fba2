#!/usr/bin/env bash
# npm run bench:wasm: builds the WebAssembly module without SIMD128 as well (build-wasm-scalar,
# CS_WASM_SIMD128=OFF) and runs bench/js/wasm.js with it. Options go to bench/js/wasm.js.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CS_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S . -B build-wasm-scalar -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-wasm32-wasi.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCS_WASM_SIMD128=OFF >/dev/null
cmake --build build-wasm-scalar -j "$jobs" --target consensus_shuffle_wasm >/dev/null
exec node bench/js/wasm.js --scalar build-wasm-scalar/consensus-shuffle.wasm "$@"
