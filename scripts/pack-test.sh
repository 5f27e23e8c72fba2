#!/usr/bin/env bash
# Packs the package with `npm pack` and installs the tarball the ways users do, each into a
# fresh folder, then runs test/package/smoke.mjs against the installed copy:
#
#   1. no compiler, install scripts disabled  (npm install --ignore-scripts; PATH holds only
#      node and npm): the prebuilt binary must load as it is;
#   2. no compiler, install scripts enabled: node-gyp-build must pick the prebuilt binary and
#      compile nothing;
#   3. no prebuilt binary for the platform (LIBC=musl makes node-gyp-build look for musl
#      binaries, as on Alpine), compilers on the PATH: the install step must compile from
#      source with node-gyp, so the tarball must carry everything a source build needs;
#   4. npm_config_build_from_source=true (`npm install --build-from-source`): compiles although
#      a prebuilt binary would load;
#   5. no compiler, install scripts disabled and no prebuilt binary for the platform
#      (LIBC=musl): the entry falls back to the WebAssembly build, with one warning.
#
# It first checks the tarball's contents: every prebuilt binary of scripts/prebuilds.txt with its
# source record, prebuilds/SHASUMS256.txt (checked with sha256sum -c against the unpacked
# binaries), the license, the changelog and the node-gyp build's sources in; tests, benchmarks,
# the CMake build and build folders out; node-gyp-build the only dependency. Needs prebuilds/
# (npm run prebuild); npm pack itself refuses to pack without them. The source builds run
# node-gyp with npm_config_nodedir (default /usr, where this machine's Node.js headers are), so
# that it downloads no headers.
source "$(dirname "$0")/lib/common.sh"
repo="$PWD"
source scripts/lib/pack.sh
export npm_config_nodedir="${npm_config_nodedir:-/usr}"
mapfile -t promised < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' scripts/prebuilds.txt)

work="$(mktemp -d "${TMPDIR:-/tmp}/cs-pack-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "==> npm pack"
tarball="$(pack_package "$work")"
listing="$work/contents.txt"
tarball_listing "$tarball" >"$listing"
echo "    $(basename "$tarball"): $(wc -l <"$listing") files, $(stat -c %s "$tarball") bytes"

fail=0
require_entry() {
    if ! grep -Eq "$1" "$listing"; then
        echo "error: the tarball lacks $2" >&2
        fail=1
    fi
}
require_file() {
    if ! grep -Fxq "$1" "$listing"; then
        echo "error: the tarball lacks $1" >&2
        fail=1
    fi
}
for binary in "${promised[@]}"; do
    require_file "prebuilds/$binary"
    record="${binary%.node}"
    require_file "prebuilds/${record%.wasm}.sources.sha256"
done
require_file prebuilds/SHASUMS256.txt
require_file prebuilds/wasm32/emnapi.cjs
require_file prebuilds/wasm32/browser.mjs
require_file prebuilds/wasm32/browser-inline.mjs
require_file prebuilds/wasm32/instantiate.mjs
require_file prebuilds/wasm32/runtime.mjs
require_file wasm.js
require_file wasm.mjs
require_file lib/wasm-loader.js
require_file LICENSE
require_file CHANGELOG.md
require_file index.d.ts
require_file ts4.7/index.d.ts
require_entry '^binding\.gyp$' "binding.gyp"
require_entry '^cmake/platform/consensus_shuffle\.map$' "the Linux version script"
require_file cmake/sources.json
require_file cmake/sources.js
require_entry '^src/lib\.cpp$' "src/lib.cpp"
require_entry '^package\.json$' "package.json"
if grep -E '^(test|bench|build[^/]*|node_modules|scripts|\.cache|\.ci)/|^CMakeLists\.txt$' "$listing"; then
    echo "error: the tarball carries tests, benchmarks, scripts, the CMake build or build output (listed above)" >&2
    fail=1
fi
dependencies="$(tar -xzOf "$tarball" package/package.json |
    node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () =>
        console.log(Object.keys(JSON.parse(s).dependencies || {}).join(" ")))')"
if [[ "$dependencies" != "node-gyp-build" ]]; then
    echo "error: the package must depend on node-gyp-build alone, not: $dependencies" >&2
    fail=1
fi
((fail == 0)) || exit 1

echo "==> prebuilds/SHASUMS256.txt against the packed binaries"
mkdir -p "$work/unpacked"
tar -xzf "$tarball" -C "$work/unpacked"
(cd "$work/unpacked/package/prebuilds" && sha256sum --strict -c SHASUMS256.txt | sed 's/^/    /')
if [[ "$(awk '{print $2}' "$work/unpacked/package/prebuilds/SHASUMS256.txt" | LC_ALL=C sort)" != \
      "$(printf '%s\n' "${promised[@]}" | LC_ALL=C sort)" ]]; then
    echo "error: SHASUMS256.txt does not list exactly the binaries of scripts/prebuilds.txt" >&2
    exit 1
fi

# A PATH with node, npm and sh and nothing else: no compiler, no cmake, no make.
bare="$work/bare-bin"
bare_bin "$bare"

smoke() {
    local dir="$1" expect="$2"
    shift 2
    (cd "$dir" && env "$@" CS_EXPECT_BINARY="$expect" node "$repo/test/package/smoke.mjs")
}

echo "==> install without a compiler, --ignore-scripts"
install_into "$work/ignore-scripts" "$tarball" PATH="$bare" -- --ignore-scripts
smoke "$work/ignore-scripts" prebuilds PATH="$bare"

echo "==> install without a compiler, install script enabled"
install_into "$work/with-scripts" "$tarball" PATH="$bare" -- --foreground-scripts
if [[ -e "$work/with-scripts/node_modules/consensus-shuffle/build" ]]; then
    echo "error: the install script compiled although a prebuilt binary loads here" >&2
    exit 1
fi
smoke "$work/with-scripts" prebuilds PATH="$bare"

echo "==> install without a compiler, --ignore-scripts, where no prebuilt binary matches (LIBC=musl): the WebAssembly build"
install_into "$work/wasm-fallback" "$tarball" PATH="$bare" LIBC=musl -- --ignore-scripts
smoke "$work/wasm-fallback" wasm PATH="$bare" LIBC=musl

echo "==> install where no prebuilt binary matches (LIBC=musl): compiles from source"
install_into "$work/no-prebuild" "$tarball" LIBC=musl -- --foreground-scripts
smoke "$work/no-prebuild" build LIBC=musl

echo "==> install with npm_config_build_from_source=true: compiles from source"
install_into "$work/from-source" "$tarball" npm_config_build_from_source=true -- --foreground-scripts
smoke "$work/from-source" build

echo "==> pack test passed"
