#!/usr/bin/env bash
# Runs the package under Bun and Deno (binaries from the npm registry's @oven/bun-linux-x64 and
# @deno/linux-x64-glibc packages) against the prebuilt linux-x64 binary:
#
#   1. test/package/smoke.mjs, run as a plain script by each runtime;
#   2. the JavaScript suite in test/js/ through each runtime's own test runner, both of which
#      accept node:test files: `bun test` and `deno test` (Deno loads Node-API modules only
#      with --allow-ffi, reads files and the environment for node-gyp-build, and the suite
#      starts processes);
#   3. the smoke test and the core files (scripts/lib/runtimes.sh, wasm_test_files) again with
#      CONSENSUS_SHUFFLE_BACKEND=wasm, against the WebAssembly build (prebuilds/wasm32).
#
# Test files and single tests that a runtime cannot run are listed, with the reason, in
# test/package/runtime-exclusions.txt and skipped for that runtime only; the skips are printed.
#
# Usage: scripts/test-bun-deno.sh [bun] [deno]      (both when none is named)
source "$(dirname "$0")/lib/common.sh"
source scripts/lib/runtimes.sh

runtimes=("$@")
((${#runtimes[@]})) || runtimes=(bun deno)

if ! compgen -G "prebuilds/linux-x64/*.node" >/dev/null; then
    echo "error: no linux-x64 prebuild; run npm run prebuild first" >&2
    exit 1
fi
mapfile -t all_tests < <(js_test_files)
exclusions=test/package/runtime-exclusions.txt

# trim TEXT: TEXT without leading and trailing blanks.
trim() {
    local s="$1"
    s="${s#"${s%%[![:space:]]*}"}"
    echo "${s%"${s##*[![:space:]]}"}"
}

# The test files that RUNTIME runs: all of them but its whole-file exclusions. Every exclusion
# of the runtime is announced; a single test's name must appear in its file, so that a renamed
# test cannot leave a stale entry behind.
tests_for() {
    local runtime="$1" line on file name reason
    local -A skipped=()
    while IFS= read -r line; do
        [[ -z "${line// /}" || "$line" == \#* ]] && continue
        IFS='|' read -r on file name reason <<<"$line"
        on="$(trim "$on")" file="$(trim "$file")" name="$(trim "$name")" reason="$(trim "$reason")"
        [[ "$on" == "$runtime" ]] || continue
        if [[ "$name" == "*" ]]; then
            skipped["$file"]=1
            echo "    skipped under $runtime: $file ($reason)" >&2
        elif grep -qF -- "'$name'" "$file"; then
            echo "    skipped under $runtime: $file: \"$name\" ($reason)" >&2
        else
            echo "error: $exclusions names a test that $file does not have: $name" >&2
            return 1
        fi
    done <"$exclusions"
    for file in "${all_tests[@]}"; do
        [[ -n "${skipped[$file]:-}" ]] || echo "$file"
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
            # Type checking would resolve index.d.ts's Node.js types, which are not installed.
            # The suite also starts processes: the runtime itself (which takes Node.js's flags
            # when started as process.execPath) and nm; it writes only temporary folders.
            suite=("$bin" test --no-check "${perms[@]}" --allow-run "--allow-write=${TMPDIR:-/tmp}")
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
    selected="$(tests_for "$runtime")" || exit 1
    mapfile -t tests <<<"$selected"
    [[ -n "$selected" ]] || tests=()
    if ((${#tests[@]})); then
        # "./" makes bun test take each argument as a path rather than a name filter.
        if ! "${suite[@]}" "${tests[@]/#/./}"; then
            status="suite FAILED"
        fi
    else
        echo "(no test files to run under $runtime: smoke only)"
    fi
    # The WebAssembly build under the same runtime: the smoke test and the core files.
    mapfile -t wasm_tests < <(wasm_test_files)
    if ! CONSENSUS_SHUFFLE_BACKEND=wasm "${script[@]}" test/package/smoke.mjs . ||
       ! CONSENSUS_SHUFFLE_BACKEND=wasm "${suite[@]}" "${wasm_tests[@]/#/./}"; then
        status="wasm suite FAILED"
    fi
    [[ "$status" == ok ]] || failed=1
    summary+=("$(printf '  %-5s %-8s %d of %d test files, %s' "$runtime" "$version" \
        "${#tests[@]}" "${#all_tests[@]}" "$status")")
done

echo "==> Bun and Deno"
printf '%s\n' "${summary[@]}"
exit "$failed"
