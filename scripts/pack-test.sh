#!/usr/bin/env bash
# Packs the package with `npm pack` and installs the tarball the ways users do, each into a
# fresh folder, then runs test/package/smoke.mjs against the installed copy:
#
#   1. no compiler, install scripts disabled  (npm install --ignore-scripts; PATH holds only
#      node and npm): the prebuilt binary must load as it is;
#   2. no compiler, install scripts enabled: scripts/install.js must pick the prebuilt binary
#      and compile nothing;
#   3. no prebuilt binary for the platform (LIBC=musl makes node-gyp-build look for musl
#      binaries, as on Alpine), compilers on the PATH: the install script must compile from
#      source, so the tarball must carry everything a source build needs;
#   4. npm_config_build_from_source=true (`npm install --build-from-source`): compiles although
#      a prebuilt binary would load.
#
# It first checks the tarball's contents: every prebuilt binary of scripts/prebuilds.txt with its
# source record, prebuilds/SHASUMS256.txt (checked with sha256sum -c against the unpacked
# binaries), the license, the changelog and the build sources in; tests, benchmarks and build
# folders out. Needs prebuilds/ (npm run prebuild); npm pack itself refuses to pack without them.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
mapfile -t promised < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' scripts/prebuilds.txt)

work="$(mktemp -d "${TMPDIR:-/tmp}/cs-pack-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "==> npm pack"
tarball="$work/$(npm pack --silent --pack-destination "$work" | tail -n1)"
listing="$work/contents.txt"
tar -tzf "$tarball" | sed 's|^package/||' | sort >"$listing"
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
    require_file "prebuilds/${binary%.node}.sources.sha256"
done
require_file prebuilds/SHASUMS256.txt
require_file LICENSE
require_file CHANGELOG.md
require_entry '^CMakeLists\.txt$' "CMakeLists.txt"
require_entry '^cmake/platform/' "cmake/platform/"
require_entry '^src/lib\.cpp$' "src/lib.cpp"
require_entry '^scripts/install\.js$' "scripts/install.js"
require_entry '^package\.json$' "package.json"
if grep -E '^(test|bench|build[^/]*|node_modules|\.cache|\.ci)/' "$listing"; then
    echo "error: the tarball carries tests, benchmarks or build output (listed above)" >&2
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

# A PATH with node, npm and sh (npm runs install scripts through sh) and nothing else: no
# compiler, no cmake, no make.
bare="$work/bare-bin"
mkdir -p "$bare"
ln -s "$(readlink -f "$(command -v node)")" "$bare/node"
ln -s "$(readlink -f "$(command -v npm)")" "$bare/npm"
ln -s "$(readlink -f /bin/sh)" "$bare/sh"
for tool in cc c++ gcc g++ clang clang++ cmake make ninja; do
    if PATH="$bare" command -v "$tool" >/dev/null 2>&1; then
        echo "error: $tool is still reachable on the stripped PATH" >&2
        exit 1
    fi
done

# install_into DIR ENV... -- NPM-ARGS...: a fresh project in DIR that installs the tarball.
install_into() {
    local dir="$1"
    shift
    local envs=()
    while [[ "$1" != "--" ]]; do envs+=("$1"); shift; done
    shift
    mkdir -p "$dir"
    printf '{ "name": "cs-pack-test", "version": "1.0.0", "private": true }\n' >"$dir/package.json"
    (cd "$dir" && env "${envs[@]}" npm install --no-audit --no-fund --prefer-offline \
        --loglevel=error "$@" "$tarball")
}

smoke() {
    local dir="$1" expect="$2"
    shift 2
    (cd "$dir" && env "$@" CS_EXPECT_BINARY="$expect" node "$repo/test/package/smoke.mjs")
}

echo "==> install without a compiler, --ignore-scripts"
install_into "$work/ignore-scripts" PATH="$bare" -- --ignore-scripts
smoke "$work/ignore-scripts" prebuilds PATH="$bare"

echo "==> install without a compiler, install script enabled"
install_into "$work/with-scripts" PATH="$bare" -- --foreground-scripts
if [[ -e "$work/with-scripts/node_modules/consensus-shuffle/build" ]]; then
    echo "error: the install script compiled although a prebuilt binary loads here" >&2
    exit 1
fi
smoke "$work/with-scripts" prebuilds PATH="$bare"

echo "==> install where no prebuilt binary matches (LIBC=musl): compiles from source"
install_into "$work/no-prebuild" LIBC=musl -- --foreground-scripts
smoke "$work/no-prebuild" build LIBC=musl

echo "==> install with npm_config_build_from_source=true: compiles from source"
install_into "$work/from-source" npm_config_build_from_source=true -- --foreground-scripts
smoke "$work/from-source" build

echo "==> pack test passed"
