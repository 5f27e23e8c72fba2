#!/usr/bin/env bash
# Checks that the prebuilt binaries are reproducible: the tree (HEAD plus uncommitted changes to
# tracked files) is exported twice, into two folders whose paths differ in name and length, each
# copy installs its dependencies and runs scripts/prebuild.sh, and the binaries must come out
# byte for byte the same, with the same source records. Both builds run side by side.
#
# Usage: scripts/check-reproducible.sh [x64] [arm64] [win32] [wasm32]   (x64 when none is named)
source "$(dirname "$0")/lib/common.sh"

archs=("$@")
((${#archs[@]})) || archs=(x64)
jobs="$(cs_jobs)"
half=$(((jobs + 1) / 2))

# `git stash create` makes a commit of the working tree without touching it (nothing when clean).
rev="$(git stash create)"
rev="${rev:-HEAD}"

work="$(mktemp -d "${TMPDIR:-/tmp}/cs-reproducible.XXXXXX")"
trap 'rm -rf "$work"' EXIT
copies=("$work/a" "$work/second-copy-with-a-longer-path/b")

build_copy() {
    local dir="$1"
    mkdir -p "$dir"
    git archive "$rev" | tar -x -C "$dir"
    (
        cd "$dir"
        npm ci --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error
        CS_JOBS="$half" bash scripts/prebuild.sh "${archs[@]}"
    ) >"$dir.log" 2>&1
}

echo "==> building ${archs[*]} in $work/{a,second-copy-with-a-longer-path/b}"
pids=()
for dir in "${copies[@]}"; do
    build_copy "$dir" &
    pids+=($!)
done
fail=0
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "error: the build in ${copies[$i]} failed:" >&2
        tail -n 30 "${copies[$i]}.log" >&2
        fail=1
    fi
done
((fail == 0)) || exit 1

mapfile -t files < <(cd "${copies[0]}/prebuilds" && find . -type f -printf '%P\n' | LC_ALL=C sort)
for file in "${files[@]}"; do
    a="${copies[0]}/prebuilds/$file" b="${copies[1]}/prebuilds/$file"
    if [[ ! -f "$b" ]]; then
        echo "error: only the first build made prebuilds/$file" >&2
        fail=1
    elif cmp -s "$a" "$b"; then
        echo "    identical: prebuilds/$file ($(sha256sum "$a" | cut -c1-16)…)"
    else
        echo "error: prebuilds/$file differs between the two builds: $(cmp "$a" "$b" | head -n1)" >&2
        fail=1
    fi
done
if ((${#files[@]} == 0)); then
    echo "error: the builds made no prebuilds" >&2
    fail=1
fi
((fail == 0)) || exit 1
echo "==> reproducible: ${#files[@]} files identical"
