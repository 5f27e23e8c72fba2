#!/usr/bin/env bash
# Builds the WebAssembly version of the addon and the emnapi runtime it loads with:
#
#   prebuilds/wasm32/consensus-shuffle.wasm   the computation and the binding layer, from the same
#                                              source lists as the native builds (CMakeLists.txt)
#   prebuilds/wasm32/emnapi.cjs                @emnapi/core and @emnapi/runtime in one file
#   prebuilds/wasm32/browser.mjs, browser-inline.mjs, instantiate.mjs, runtime.mjs
#                                              the browser entries (scripts/build-browser.js)
#
# Needs Debian's clang-16, lld-16, wasi-libc, libc++-16-dev-wasm32, libc++abi-16-dev-wasm32 and
# libclang-rt-16-dev-wasm32 (scripts/debian-packages.txt, group [wasm]), and the devDependencies (emnapi, @emnapi/core, @emnapi/runtime,
# esbuild). Warnings are errors. Next to the module it writes consensus-shuffle.sources.sha256
# (scripts/sources-hash.js), as scripts/prebuild.sh does for the native binaries, and it rewrites
# prebuilds/SHASUMS256.txt unless CS_NO_SHASUMS=1 (scripts/prebuild.sh writes it once at its end).
source "$(dirname "$0")/lib/common.sh"

jobs="$(cs_jobs)"
sources="$(node scripts/sources-hash.js)"
out=build-wasm
dest=prebuilds/wasm32

wasm_packages="$(debian_packages wasm)"
need clang++-16 "$wasm_packages"
need wasm-ld-16 "$wasm_packages"

echo "==> wasm32 module"
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-wasm32-wasi.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$out" -j "$jobs" --target consensus_shuffle_wasm
install -D -m 0644 "$out/consensus-shuffle.wasm" "$dest/consensus-shuffle.wasm"
printf '%s\n' "$sources" >"$dest/consensus-shuffle.sources.sha256"

echo "==> emnapi runtime"
# The CommonJS builds of @emnapi/core and @emnapi/runtime need nothing of Node.js but what they
# detect at run time; the bundle keeps their licence comments and opens with one naming what it
# bundles (scripts/third-party.json), which must name every package esbuild bundled.
npx esbuild scripts/wasm/emnapi-runtime.js --bundle --platform=neutral --format=cjs \
    --main-fields=main --minify \
    --legal-comments=eof --log-level=warning \
    --banner:js="$(node scripts/third-party-notices.js --banner "$dest/emnapi.cjs")" \
    --metafile="$out/emnapi.meta.json" \
    --outfile="$dest/emnapi.cjs"
node scripts/third-party-notices.js --bundle "$dest/emnapi.cjs" "$out/emnapi.meta.json"

echo "==> browser entry"
node scripts/build-browser.js

size="$(stat -c %s "$dest/consensus-shuffle.wasm")"
gz="$(gzip -9n <"$dest/consensus-shuffle.wasm" | wc -c)"
echo "  file:     $dest/consensus-shuffle.wasm ($size bytes, $gz gzipped)"
echo "  runtime:  $dest/emnapi.cjs ($(stat -c %s "$dest/emnapi.cjs") bytes)"
echo "  sources:  $sources"

if [[ "${CS_NO_SHASUMS:-}" != 1 ]]; then
    bash scripts/shasums.sh
fi
