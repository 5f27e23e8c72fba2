#!/usr/bin/env bash
# Checks that the prebuilt binaries are reproducible: the tree (HEAD plus uncommitted changes to
# tracked files) is exported twice, into two folders whose paths differ in name and length, each
# copy installs its dependencies and runs scripts/prebuild.sh, and the binaries must come out
# byte for byte the same, with the same source records. Both builds run side by side.
#
# --against-tree: the first build is this checkout's own prebuilds/, which `npm run prebuild`
# has just made from a clean tree (as in CI), so only the second copy is built, with every job.
#
# Usage: scripts/check-reproducible.sh [--against-tree] [x64] [arm64] [win32] [wasm32]
#        (x64 when none is named)
source "$(dirname "$0")/lib/common.sh"

against_tree=0
if [[ "${1:-}" == --against-tree ]]; then
    against_tree=1
    shift
fi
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
if ((against_tree)); then
    if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
        echo "error: --against-tree needs a clean tree, whose prebuilds/ were built from HEAD" >&2
        exit 1
    fi
    copies=("$PWD" "$work/second-copy-with-a-longer-path/b")
    half="$jobs"
fi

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

pids=()
if ((against_tree)); then
    echo "==> building ${archs[*]} in ${copies[1]}, against the tree's prebuilds/"
    build_copy "${copies[1]}" &
    pids+=($!)
    copies=("${copies[1]}" "${copies[0]}")
else
    echo "==> building ${archs[*]} in $work/{a,second-copy-with-a-longer-path/b}"
    for dir in "${copies[@]}"; do
        build_copy "$dir" &
        pids+=($!)
    done
fi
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
