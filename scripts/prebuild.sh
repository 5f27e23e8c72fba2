#!/usr/bin/env bash
# Builds the redistributable addon binaries that ship inside the npm package, in the layout
# node-gyp-build loads (one Node-API binary serves every Node.js version, Bun and Deno). The
# package promises the binaries listed in scripts/prebuilds.txt:
#
#   prebuilds/linux-x64/consensus-shuffle.napi.glibc.node     host compiler
#   prebuilds/linux-arm64/consensus-shuffle.napi.glibc.node   Debian's g++-aarch64-linux-gnu
#   prebuilds/win32-x64/consensus-shuffle.napi.node           Debian's g++-mingw-w64-x86-64
#   prebuilds/wasm32/consensus-shuffle.wasm                   clang-16 (scripts/build-wasm.sh)
#
# Usage: scripts/prebuild.sh [x64] [arm64] [win32] [wasm32]   (every entry of the list when none
# is named)
#
# Next to each binary it writes <name>.sources.sha256, the hash of the sources it was built from
# (scripts/sources-hash.js), and it rewrites prebuilds/SHASUMS256.txt over every binary present;
# scripts/prepack.js checks both before `npm pack` may ship them.
#
# Each binary is built by cmake-js with CS_PREBUILD=ON (static C++ runtime, stripped) and then
# checked. Linux: its only defined dynamic symbol is napi_register_module_v1, it needs no
# libstdc++, and no symbol it imports from glibc is newer than CS_MAX_GLIBC (default 2.28); the
# glibc and libgcc_s versions it requires are printed. Windows: its only export is
# napi_register_module_v1 and it imports from KERNEL32.dll, msvcrt.dll and node.exe alone (no
# libstdc++, libgcc or winpthread DLL, none of which a Windows machine has).
#
# Extra cmake-js flags can be passed in CS_CMAKE_JS_FLAGS (CI turns warnings into errors that
# way); CS_JOBS sets the build parallelism.
source "$(dirname "$0")/lib/common.sh"

jobs="$(cs_jobs)"
max_glibc="${CS_MAX_GLIBC:-2.28}"
# Taken before building, so that a source edited during the build makes the record stale.
sources="$(node scripts/sources-hash.js)"
promised="$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' scripts/prebuilds.txt)"
archs=("$@")
if ((${#archs[@]} == 0)); then
    mapfile -t archs < <(printf '%s\n' "$promised" |
        sed -n -e 's|^linux-\([^/]*\)/.*|\1|p' -e 's|^win32-x64/.*|win32|p' \
            -e 's|^wasm32/.*|wasm32|p')
fi

# version_le A B: true when dotted version A <= B.
version_le() { [[ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n1)" == "$1" ]]; }

check_binary() {
    local file="$1" fail=0
    local exports
    exports="$(nm -D --defined-only "$file" | awk '{print $3}')"
    if [[ "$exports" != "napi_register_module_v1" ]]; then
        echo "error: $file must export exactly napi_register_module_v1, found:" >&2
        printf '  %s\n' "$exports" >&2
        fail=1
    fi
    local needed
    needed="$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
    if [[ "$needed" == *libstdc++* ]]; then
        echo "error: $file depends on the shared libstdc++ ($needed)" >&2
        fail=1
    fi
    # Every versioned import: "<version> <symbol>".
    local imports
    imports="$(objdump -T "$file" | awk '$0 ~ /\*UND\*/ && $(NF-1) ~ /^\(?G/ {
        v = $(NF-1); gsub(/[()]/, "", v); print v, $NF }' | sort -V -u)"
    local versions
    versions="$(printf '%s\n' "$imports" | awk 'NF {print $1}' | sort -V -u | tr '\n' ' ')"
    local newest_glibc
    newest_glibc="$(printf '%s\n' "$imports" | sed -n 's/^GLIBC_\([0-9.]*\) .*/\1/p' | sort -V | tail -n1)"
    echo "  file:     $file ($(stat -c %s "$file") bytes)"
    echo "  exports:  $exports"
    echo "  needs:    ${needed:-nothing}"
    echo "  versions: ${versions:-none}"
    echo "  newest glibc symbol version: ${newest_glibc:-none} (allowed: $max_glibc)"
    if [[ -n "$newest_glibc" ]] && ! version_le "$newest_glibc" "$max_glibc"; then
        echo "error: $file imports glibc symbols newer than $max_glibc:" >&2
        printf '%s\n' "$imports" | awk -v max="$max_glibc" '$1 ~ /^GLIBC_/ {
            split(substr($1, 7), a, "."); split(max, m, ".");
            if (a[1] > m[1] || (a[1] == m[1] && a[2] + 0 > m[2] + 0)) print "  " $0 }' >&2
        echo "  (std::call_once, thread_local objects with destructors and similar library" >&2
        echo "   features bind to new glibc symbols; prefer load-time initialisation)" >&2
        fail=1
    fi
    return "$fail"
}

# check_pe_binary FILE: the Windows counterpart of check_binary.
check_pe_binary() {
    local file="$1" fail=0 dump
    dump="$(x86_64-w64-mingw32-objdump -p "$file")"
    local exports
    exports="$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        awk '/^\t\[/ {print $NF}')"
    local dlls
    dlls="$(printf '%s\n' "$dump" | sed -n 's/^\tDLL Name: //p' | sort -f | tr '\n' ' ')"
    echo "  file:     $file ($(stat -c %s "$file") bytes)"
    echo "  exports:  $exports"
    echo "  imports:  $dlls"
    if [[ "$exports" != "napi_register_module_v1" ]]; then
        echo "error: $file must export exactly napi_register_module_v1" >&2
        fail=1
    fi
    if [[ "$dlls" != "KERNEL32.dll msvcrt.dll node.exe " ]]; then
        echo "error: $file must import from KERNEL32.dll, msvcrt.dll and node.exe only" >&2
        fail=1
    fi
    return "$fail"
}

for arch in "${archs[@]}"; do
    if [[ "$arch" == wasm32 ]]; then
        echo "==> prebuild wasm32"
        CS_JOBS="$jobs" CS_NO_SHASUMS=1 bash scripts/build-wasm.sh
        continue
    fi
    platform=linux
    case "$arch" in
        x64) cross=() ;;
        arm64)
            need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
            cross=(--arch arm64 "--CDCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-aarch64-linux-gnu.cmake")
            ;;
        win32)
            need x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64
            platform=win32
            arch=x64
            cross=(--arch x64 "--CDCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchain-x86_64-w64-mingw32.cmake")
            ;;
        *) echo "error: unknown architecture '$arch' (x64, arm64, win32 or wasm32)" >&2; exit 2 ;;
    esac
    rel="$(printf '%s\n' "$promised" | grep -m1 "^$platform-$arch/" || true)"
    if [[ -z "$rel" ]]; then
        echo "error: scripts/prebuilds.txt promises no $platform-$arch binary" >&2
        exit 2
    fi
    out="build-prebuild/$platform-$arch"
    echo "==> prebuild $platform-$arch"
    npx cmake-js compile --log-level warn -O "$out" -p "$jobs" "${cross[@]}" \
        --CDCS_PREBUILD=ON "${cs_cmake_js_flags[@]}"
    dest="prebuilds/$rel"
    install -D -m 0755 "$out/Release/consensus_shuffle.node" "$dest"
    if [[ "$platform" == win32 ]]; then
        check_pe_binary "$dest"
    else
        check_binary "$dest"
    fi
    printf '%s\n' "$sources" >"${dest%.node}.sources.sha256"
    echo "  sources:  $sources (${dest%.node}.sources.sha256)"
done

bash scripts/shasums.sh
