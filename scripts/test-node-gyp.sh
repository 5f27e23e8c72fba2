#!/usr/bin/env bash
# The source build that users without a matching prebuilt binary get (macOS, musl, Windows, an
# older glibc), as far as this machine can show it: the packed tarball, with its native binaries
# removed, installed into a fresh project with CMake absent from the PATH, so that the install
# step must build the addon with node-gyp from binding.gyp. The build must export
# napi_register_module_v1 alone; then test/package/smoke.mjs and the whole JavaScript suite of
# test/js/ run against the installed package (the test-only addons are not there, so the tests
# that need them are skipped, visibly).
#
# node-gyp runs offline with npm_config_nodedir (default /usr, where this machine's Node.js
# headers and common.gypi are). CXXFLAGS reaches the compiler (CI passes -Werror); CS_JOBS sets
# the build and test parallelism.
source "$(dirname "$0")/lib/common.sh"
repo="$PWD"
source scripts/lib/pack.sh
source scripts/lib/runtimes.sh

jobs="$(cs_jobs)"
export npm_config_nodedir="${npm_config_nodedir:-/usr}"

work="$(mktemp -d "${TMPDIR:-/tmp}/cs-node-gyp.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The WebAssembly build stays: it is the same file for every platform, so a user whose platform
# has no native binary still has it.
echo "==> npm pack, without the native binaries of prebuilds/"
packed="$(pack_package "$work")"
mkdir "$work/unpacked"
tar -xzf "$packed" -C "$work/unpacked"
find "$work/unpacked/package/prebuilds" -mindepth 1 -maxdepth 1 ! -name wasm32 -exec rm -rf {} +
tarball="$work/consensus-shuffle-source.tgz"
tar -czf "$tarball" -C "$work/unpacked" package
if tarball_listing "$tarball" | grep -E '\.node$'; then
    echo "error: the source tarball still carries native binaries (listed above)" >&2
    exit 1
fi
echo "    $(basename "$tarball"): $(tarball_listing "$tarball" | wc -l) files"

# Everything on the PATH but CMake: compilers, make and python3 stay, as on a machine with the
# Xcode command-line tools or Alpine's build-base.
nocmake="$work/bin"
bin_without "$nocmake" cmake ctest cpack ccmake cmake-gui
for tool in node npm python3 make c++; do
    if ! PATH="$nocmake" command -v "$tool" >/dev/null; then
        echo "error: $tool is missing from the PATH without CMake" >&2
        exit 1
    fi
done
echo "    PATH without CMake: $(find "$nocmake" -maxdepth 1 | wc -l) programs, cmake absent"

echo "==> npm install of the source tarball: node-gyp builds the addon"
consumer="$work/consumer"
# CONSENSUS_SHUFFLE_BACKEND=native: a failed build fails the install, with its output, instead of
# leaving the package on the WebAssembly build.
install_into "$consumer" "$tarball" PATH="$nocmake" JOBS="$jobs" CONSENSUS_SHUFFLE_BACKEND=native -- \
    --foreground-scripts
pkg="$consumer/node_modules/consensus-shuffle"
binary="$pkg/build/Release/consensus_shuffle.node"
if [[ ! -f "$pkg/build/Makefile" || -e "$pkg/build/CMakeCache.txt" || ! -f "$binary" ]]; then
    echo "error: $pkg/build is not a node-gyp build of the addon" >&2
    ls -la "$pkg/build" >&2 || true
    exit 1
fi
exports="$(nm -D --defined-only "$binary" | awk '{print $3}')"
if [[ "$exports" != "napi_register_module_v1" ]]; then
    echo "error: the node-gyp build must export napi_register_module_v1 alone, found:" >&2
    printf '  %s\n' "$exports" >&2
    exit 1
fi
echo "    $binary: exports $exports"

echo "==> smoke test of the installed package"
(cd "$consumer" && PATH="$nocmake" CS_EXPECT_BINARY=build node "$repo/test/package/smoke.mjs")

# The suite reads the package through ../../.. of its files, so it runs from inside the
# installed package, with its fixtures beside it and the repository files it reads: the error
# texts' reader, the ES entries' export lists (and the sources of the browser ones) and the
# Debian package list that its skip reasons name.
echo "==> the JavaScript suite against the node-gyp build"
mkdir -p "$pkg/test" "$pkg/scripts"
cp -r test/js test/fixtures test/soak test/package "$pkg/test/"
cp scripts/messages.js scripts/es-entries.js scripts/debian-packages.txt "$pkg/scripts/"
cp -r browser "$pkg/"
mapfile -t tests < <(cd "$pkg" && js_test_files)
(cd "$pkg" && env -u CS_REQUIRE_TEST_ADDONS -u CS_TEST_ADDON_DIR PATH="$nocmake" \
    node --test --test-concurrency="$jobs" "${tests[@]}")
