# shellcheck shell=bash
# Helpers of the scripts that install the packed package the ways users do (pack-test.sh,
# test-node-gyp.sh, test-windows.sh): the tarball, stripped-down PATHs, and a fresh consumer
# project.

# pack_package DIR: runs `npm pack` into DIR and prints the tarball's path; fails when npm pack
# does (its pack guard refuses stale prebuilt binaries), so that the caller's assignment does.
pack_package() {
    local dir="$1" name
    name="$(npm pack --silent --pack-destination "$dir" | tail -n1)" || return 1
    echo "$dir/$name"
}

# tarball_listing TARBALL: the tarball's files, relative to the package root, sorted.
tarball_listing() {
    tar -tzf "$1" | sed 's|^package/||' | grep -v '/$' | sort
}

# bare_bin DIR: makes DIR a folder holding node, npm and sh (npm runs install scripts through
# sh) and nothing else, and checks that no compiler or build tool is reachable through it.
bare_bin() {
    local dir="$1" tool
    mkdir -p "$dir"
    ln -s "$(readlink -f "$(command -v node)")" "$dir/node"
    ln -s "$(readlink -f "$(command -v npm)")" "$dir/npm"
    ln -s "$(readlink -f /bin/sh)" "$dir/sh"
    for tool in cc c++ gcc g++ clang clang++ cmake make ninja; do
        if PATH="$dir" command -v "$tool" >/dev/null 2>&1; then
            echo "error: $tool is still reachable on the stripped PATH" >&2
            return 1
        fi
    done
}

# bin_without DIR NAME...: makes DIR a folder with every program of the current PATH (the first
# of each name) except the NAMEs, and checks that none of them is reachable through it.
bin_without() {
    local dir="$1" entry file name
    shift
    local -A skip=() seen=()
    for name in "$@"; do skip["$name"]=1; done
    mkdir -p "$dir"
    local dirs=()
    IFS=: read -ra dirs <<<"$PATH"
    for entry in "${dirs[@]}"; do
        [[ -d "$entry" && "$entry" != "$dir" ]] || continue
        for file in "$entry"/*; do
            name="${file##*/}"
            [[ -x "$file" && ! -d "$file" ]] || continue
            [[ -z "${skip[$name]:-}" && -z "${seen[$name]:-}" ]] || continue
            seen["$name"]=1
            ln -s "$file" "$dir/$name"
        done
    done
    for name in "$@"; do
        if PATH="$dir" command -v "$name" >/dev/null 2>&1; then
            echo "error: $name is still reachable on the filtered PATH" >&2
            return 1
        fi
    done
}

# install_into DIR TARBALL ENV... -- NPM-ARGS...: a fresh project in DIR that installs TARBALL,
# with the ENV assignments in npm's environment.
install_into() {
    local dir="$1" tarball="$2"
    shift 2
    local envs=()
    while [[ "$1" != "--" ]]; do envs+=("$1"); shift; done
    shift
    mkdir -p "$dir"
    printf '{ "name": "cs-pack-test", "version": "1.0.0", "private": true }\n' >"$dir/package.json"
    (cd "$dir" && env "${envs[@]}" npm install --no-audit --no-fund --prefer-offline \
        --loglevel=error "$@" "$tarball")
}

# without_native_prebuilds TARBALL OUT: writes OUT, the package of TARBALL without its native
# prebuilt binaries (the WebAssembly build stays): the package as a machine with no matching
# prebuilt binary sees it.
without_native_prebuilds() {
    local tarball="$1" out="$2" tmp
    tmp="$(mktemp -d)"
    tar -xzf "$tarball" -C "$tmp"
    find "$tmp/package/prebuilds" -mindepth 1 -maxdepth 1 -type d ! -name wasm32 -exec rm -rf {} +
    tar -czf "$out" -C "$tmp" package
    rm -rf "$tmp"
}
