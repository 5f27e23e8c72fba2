#!/usr/bin/env bash
# Runs the package under Bun and Deno (binaries from the npm registry's @oven/bun-linux-x64 and
# @deno/linux-x64-glibc packages) against the prebuilt linux-x64 binary:
#
#   1. test/package/smoke.mjs, run as a plain script by each runtime;
#   2. the JavaScript suite in test/js/ through each runtime's own test runner, both of which
#      accept node:test files: `bun test` and `deno test` (Deno loads Node-API modules only
#      with --allow-ffi, and reads files and the environment for node-gyp-build).
#
# Files that a runtime cannot run are listed, with the reason, in
# test/package/runtime-exclusions.txt and skipped for that runtime only; the skips are printed.
#
# Usage: scripts/test-bun-deno.sh [bun] [deno]      (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/runtimes.sh

runtimes=("$@")
((${#runtimes[@]})) || runtimes=(bun deno)

if ! compgen -G "prebuilds/linux-x64/*.node" >/dev/null; then
    echo "error: no linux-x64 prebuild; run npm run prebuild first" >&2
    exit 1
fi
mapfile -t all_tests < <(js_test_files)
exclusions=test/package/runtime-exclusions.txt

# The test files that RUNTIME runs: all of them but its exclusions, which are announced.
tests_for() {
    local runtime="$1" file excluded
    for file in "${all_tests[@]}"; do
        excluded="$(awk -v r="$runtime" -v f="$file" '$1 == r && $2 == f {
            $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' "$exclusions")"
        if [[ -n "$excluded" ]]; then
            echo "    skipped under $runtime: $file ($excluded)" >&2
        else
            echo "$file"
        fi
    done
}

summary=()
failed=0
for runtime in "${runtimes[@]}"; do
    case "$runtime" in
        bun)
            bin="$(fetch_runtime "@oven/bun-linux-x64@$CS_BUN_VERSION" bin/bun)"
            script=("$bin")
            suite=("$bin" test)
            ;;
        deno)
            bin="$(fetch_runtime "@deno/linux-x64-glibc@$CS_DENO_VERSION" deno)"
            perms=(--allow-ffi --allow-read --allow-env)
            script=("$bin" run "${perms[@]}")
            suite=("$bin" test "${perms[@]}")
            ;;
        *) echo "error: unknown runtime '$runtime' (bun or deno)" >&2; exit 2 ;;
    esac
    version="$("$bin" --version | head -n1 | grep -o '[0-9][0-9.]*' | head -n1)"
    echo "==> $runtime $version"
    status=ok
    export PREBUILDS_ONLY=1 NO_COLOR=1
    if ! CS_EXPECT_BINARY=prebuilds "${script[@]}" test/package/smoke.mjs .; then
        status="smoke FAILED"
    fi
    mapfile -t tests < <(tests_for "$runtime")
    if ((${#tests[@]})); then
        # "./" makes bun test take each argument as a path rather than a name filter.
        if ! "${suite[@]}" "${tests[@]/#/./}"; then
            status="suite FAILED"
        fi
    else
        echo "(no test files to run under $runtime: smoke only)"
    fi
    [[ "$status" == ok ]] || failed=1
    summary+=("$(printf '  %-5s %-8s %d of %d test files, %s' "$runtime" "$version" \
        "${#tests[@]}" "${#all_tests[@]}" "$status")")
done

echo "==> Bun and Deno"
printf '%s\n' "${summary[@]}"
exit "$failed"
