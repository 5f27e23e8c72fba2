#!/usr/bin/env bash
# Packs the package with `npm pack` and installs the tarball the ways users do, each into a
# fresh folder, then runs test/package/smoke.mjs against the installed copy:
#
#   1. no compiler, install scripts disabled  (npm install --ignore-scripts; PATH holds only
#      node and npm): the prebuilt binary must load as it is;
#   2. no compiler, install scripts enabled: the install step (lib/install.js) must find that
#      the prebuilt binary loads and compile nothing;
#   3. no prebuilt binary for the platform (LIBC=musl makes node-gyp-build look for musl
#      binaries, as on Alpine), compilers on the PATH: the install step must compile from
#      source with node-gyp, so the tarball must carry everything a source build needs;
#   4. npm_config_build_from_source=true (`npm install --build-from-source`): compiles although
#      a prebuilt binary would load;
#   5. no compiler, install scripts disabled and no prebuilt binary for the platform
#      (LIBC=musl): the entry falls back to the WebAssembly build, with one warning;
#   6. the tarball without its native prebuilt binaries, install scripts enabled, and no way to
#      build: no compiler, make or Python; Python and make without a compiler; a compiler that
#      fails. The install exits 0 with one warning (what failed, the way to the native binary,
#      the build log) and the package loads the WebAssembly build; with
#      CONSENSUS_SHUFFLE_BACKEND=native the install fails with its message instead; with the script
#      refused in npm's allowScripts, nothing is compiled and the WebAssembly build loads;
#   7. pnpm and Bun (pinned in scripts/lib/runtimes.sh, from the npm registry), which skip a
#      dependency's install script unless the project approves it: the full tarball loads its
#      prebuilt binary, the one without native binaries the WebAssembly build, approved or not.
#
# It first checks the tarball's contents: every prebuilt binary of scripts/prebuilds.txt with its
# source record, prebuilds/SHASUMS256.txt (checked with sha256sum -c against the unpacked
# binaries), the license, the changelog, the user docs and the node-gyp build's sources in;
# THIRD_PARTY_NOTICES current and holding the texts of every component of
# scripts/third-party.json, each component's files shipped, and every shipped bundle or binary
# covered by it; every relative link of the shipped Markdown files resolving in the tarball
# (scripts/check-links.js); tests, benchmarks, the CMake build and build folders out;
# node-gyp-build the only dependency. Needs prebuilds/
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
require_file THIRD_PARTY_NOTICES
require_file docs/api.md
require_file docs/platforms.md
require_file CHANGELOG.md
require_file index.d.ts
require_file ts4.7/index.d.ts
require_entry '^binding\.gyp$' "binding.gyp"
require_entry '^cmake/platform/consensus_shuffle\.map$' "the Linux version script"
require_file cmake/sources.json
require_file cmake/flags.json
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

echo "==> THIRD_PARTY_NOTICES: current, and a notice in the tarball for every component of scripts/third-party.json"
node scripts/third-party-notices.js --check
node scripts/third-party-notices.js --check-package "$work/unpacked/package"
echo "    $(node -p 'require("./scripts/third-party.json").components.length') components, each with its texts and files"

echo "==> the relative links of the packed Markdown files"
node scripts/check-links.js "$work/unpacked/package"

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

# CONSENSUS_SHUFFLE_BACKEND=native in the two source builds: a failed build fails the install,
# with its output, rather than falling back.
echo "==> install where no prebuilt binary matches (LIBC=musl): compiles from source"
install_into "$work/no-prebuild" "$tarball" LIBC=musl CONSENSUS_SHUFFLE_BACKEND=native -- --foreground-scripts
smoke "$work/no-prebuild" build LIBC=musl

echo "==> install with npm_config_build_from_source=true: compiles from source"
install_into "$work/from-source" "$tarball" npm_config_build_from_source=true CONSENSUS_SHUFFLE_BACKEND=native -- \
    --foreground-scripts
smoke "$work/from-source" build

# ---------------------------------------------------------------------------------------------
# The install step where no prebuilt binary fits and no native build can be made: the tarball
# without its native prebuilt binaries, installed with scripts on. It must end with a working
# package (the WebAssembly build) and one warning, unless CONSENSUS_SHUFFLE_BACKEND=native asks
# for the native binary.
nobin="$work/consensus-shuffle-nobin.tgz"
without_native_prebuilds "$tarball" "$nobin"
warning_line='consensus-shuffle: warning: the native build failed'

# installed NAME TARBALL ENV... -- NPM-ARGS...: install_into $work/NAME with its output kept in
# $work/NAME.out; sets install_status.
installed() {
    local name="$1"
    shift
    install_status=0
    install_into "$work/$name" "$@" >"$work/$name.out" 2>&1 || install_status=$?
}

# expect_fallback NAME REASON [REBUILD]: the install NAME exited 0 and printed the warning once,
# naming REASON (an extended regex), the rebuild command (default: npm's) and its build log,
# which exists.
expect_fallback() {
    local name="$1" reason="$2" rebuild="${3:-npm rebuild consensus-shuffle}" out="$work/$1.out" count log
    if ((install_status != 0)); then
        cat "$out" >&2
        echo "error: $name: the install exited with status $install_status" >&2
        exit 1
    fi
    count="$(grep -c "$warning_line" "$out" || true)"
    if [[ "$count" != 1 ]] || ! grep -Eq "$warning_line \($reason\); the WebAssembly build will be used" "$out" ||
       ! grep -Fq "then run: $rebuild" "$out"; then
        cat "$out" >&2
        echo "error: $name: expected one warning naming '$reason' and '$rebuild' (found $count)" >&2
        exit 1
    fi
    log="$(sed -n 's/.*  Build log: //p' "$out")"
    if [[ ! -s "$log" ]]; then
        echo "error: $name: the warning's build log '$log' is missing or empty" >&2
        exit 1
    fi
    grep "$warning_line" "$out" | sed 's/^/    /'
}

echo "==> without native prebuilt binaries, install script enabled, no compiler, make or Python: the WebAssembly build"
installed bare-nobin "$nobin" PATH="$bare" -- --foreground-scripts
expect_fallback bare-nobin 'Python 3 not found'
smoke "$work/bare-nobin" wasm PATH="$bare" CS_EXPECT_INSTALL_LOG=1

echo "==> the same with Python and make but no compiler"
bin_without "$work/no-cc-bin" cc c++ gcc g++ clang clang++ x86_64-linux-gnu-g++ x86_64-linux-gnu-gcc
installed no-cc-nobin "$nobin" PATH="$work/no-cc-bin" -- --foreground-scripts
expect_fallback no-cc-nobin '(g\+\+|c\+\+|cc) not found by make'
smoke "$work/no-cc-nobin" wasm CS_EXPECT_INSTALL_LOG=1

echo "==> the same with a compiler that fails (CXX is a script exiting 1)"
mkdir -p "$work/broken"
printf '#!/bin/sh\necho "broken-cxx: internal compiler error" >&2\nexit 1\n' >"$work/broken/c++"
chmod +x "$work/broken/c++"
installed broken-cxx "$nobin" CXX="$work/broken/c++" -- --foreground-scripts
expect_fallback broken-cxx 'compile error: broken-cxx: internal compiler error'
smoke "$work/broken-cxx" wasm CS_EXPECT_INSTALL_LOG=1

echo "==> the same with CONSENSUS_SHUFFLE_BACKEND=native: the install fails, saying why"
installed forced-native "$nobin" PATH="$bare" CONSENSUS_SHUFFLE_BACKEND=native -- --foreground-scripts
if ((install_status == 0)) ||
   ! grep -q 'the native build failed (Python 3 not found), and CONSENSUS_SHUFFLE_BACKEND=native requires the native binary' \
       "$work/forced-native.out"; then
    cat "$work/forced-native.out" >&2
    echo "error: with CONSENSUS_SHUFFLE_BACKEND=native the install must fail with its message (status $install_status)" >&2
    exit 1
fi
echo "    exit status $install_status: $(grep -m1 'requires the native binary' "$work/forced-native.out")"

echo "==> the same with compilers, the script refused in allowScripts (npm install-scripts deny): nothing compiled, the WebAssembly build"
# (npm keys a tarball's entry by its file: spec; a registry install's by the package name.)
mkdir -p "$work/denied"
printf '{ "name": "cs-pack-test", "version": "1.0.0", "private": true, "allowScripts": { "file:%s": false } }\n' \
    "$nobin" >"$work/denied/package.json"
(cd "$work/denied" && npm install --no-audit --no-fund --prefer-offline --loglevel=error --foreground-scripts "$nobin")
if [[ -e "$work/denied/node_modules/consensus-shuffle/build" ]]; then
    echo "error: the install script ran although allowScripts refuses it" >&2
    exit 1
fi
smoke "$work/denied" wasm

# ---------------------------------------------------------------------------------------------
# pnpm and Bun, which skip a dependency's install script unless the project approves it: the
# full tarball loads its prebuilt binary as it is, the one without native binaries falls back.
source scripts/lib/runtimes.sh
pnpm_cli="$(fetch_runtime "pnpm@$CS_PNPM_VERSION" bin/pnpm.cjs whole)"
bun="$(fetch_runtime "@oven/bun-linux-x64@$CS_BUN_VERSION" bin/bun)"
chmod +x "$bun"
ln -s "$bun" "$bare/bun"

# manager_install MANAGER NAME TARBALL [APPROVE]: a fresh project in $work/NAME that adds TARBALL
# with pnpm or Bun, PATH holding no compiler; APPROVE lets the package's install script run.
manager_install() {
    local manager="$1" name="$2" tarball="$3" approve="${4:-}" dir="$work/$2"
    mkdir -p "$dir"
    if [[ "$manager" == bun && -n "$approve" ]]; then
        printf '{ "name": "cs-pack-test", "version": "1.0.0", "private": true, "trustedDependencies": ["consensus-shuffle"] }\n' \
            >"$dir/package.json"
    else
        printf '{ "name": "cs-pack-test", "version": "1.0.0", "private": true }\n' >"$dir/package.json"
    fi
    install_status=0
    if [[ "$manager" == pnpm ]]; then
        local allow=()
        [[ -z "$approve" ]] || allow=(--config.dangerously-allow-all-builds=true)
        (cd "$dir" && PATH="$bare" node "$pnpm_cli" add --store-dir "$work/pnpm-store" \
            --config.update-notifier=false --reporter=append-only "${allow[@]}" "$tarball") \
            >"$work/$name.out" 2>&1 || install_status=$?
    else
        (cd "$dir" && PATH="$bare" BUN_INSTALL_CACHE_DIR="$work/bun-cache" "$bun" add --no-progress "$tarball") \
            >"$work/$name.out" 2>&1 || install_status=$?
    fi
    if ((install_status != 0)); then
        cat "$work/$name.out" >&2
        echo "error: $manager add of $(basename "$tarball") exited with status $install_status" >&2
        exit 1
    fi
}

echo "==> pnpm, full tarball (install script skipped): the prebuilt binary"
manager_install pnpm pnpm-full "$tarball"
smoke "$work/pnpm-full" prebuilds PATH="$bare"
echo "==> pnpm, without native prebuilt binaries (install script skipped): the WebAssembly build"
manager_install pnpm pnpm-nobin "$nobin"
smoke "$work/pnpm-nobin" wasm PATH="$bare"
echo "==> pnpm, without native prebuilt binaries, install script approved, no compiler: the WebAssembly build, one warning"
manager_install pnpm pnpm-approved "$nobin" approve
expect_fallback pnpm-approved 'Python 3 not found' 'pnpm rebuild consensus-shuffle'
smoke "$work/pnpm-approved" wasm PATH="$bare" CS_EXPECT_INSTALL_LOG=1

echo "==> Bun, full tarball (install script skipped): the prebuilt binary, under Bun"
manager_install bun bun-full "$tarball"
(cd "$work/bun-full" && PATH="$bare" CS_EXPECT_BINARY=prebuilds "$bun" "$repo/test/package/smoke.mjs")
echo "==> Bun, without native prebuilt binaries (install script skipped): the WebAssembly build, under Bun"
manager_install bun bun-nobin "$nobin"
(cd "$work/bun-nobin" && PATH="$bare" CS_EXPECT_BINARY=wasm "$bun" "$repo/test/package/smoke.mjs")
echo "==> Bun, without native prebuilt binaries, install script trusted, no compiler: exit 0, the WebAssembly build"
manager_install bun bun-trusted "$nobin" approve
if [[ ! -s "$work/bun-trusted/node_modules/consensus-shuffle/build/install.log" ]]; then
    cat "$work/bun-trusted.out" >&2
    echo "error: Bun with the script trusted: the install step did not run (no build log)" >&2
    exit 1
fi
(cd "$work/bun-trusted" && PATH="$bare" CS_EXPECT_BINARY=wasm CS_EXPECT_INSTALL_LOG=1 "$bun" "$repo/test/package/smoke.mjs")

echo "==> pack test passed"
