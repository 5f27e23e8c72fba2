#!/usr/bin/env bash
# The conventions that CI checks rather than reviewers remember:
#
#   scripts/lint.sh                 all of the below
#   scripts/lint.sh format          clang-format (.clang-format) over the C++ of src/, test/, bench/
#   scripts/lint.sh js              ESLint (eslint.config.js) over every JavaScript file
#   scripts/lint.sh tidy            clang-tidy (.clang-tidy, test/.clang-tidy, bench/.clang-tidy)
#                                   over every C++ file in the `tidy` preset's compile commands:
#                                   the computation, the addon and the test addons, the native
#                                   tests, the benchmarks and the fuzzers
#   scripts/lint.sh shell           shellcheck (.shellcheckrc) over the shell scripts of scripts/
#                                   and .ci/run
#
# Every check reports and fails; none rewrites a file (`clang-format-14 -i FILE` and
# `npx eslint --fix` do). Environment: CS_JOBS (clang-tidy's parallelism, default: processors),
# CS_CLANG_FORMAT, CS_CLANG_TIDY and CS_RUN_CLANG_TIDY (the tools, default the -14 ones),
# CS_SHELLCHECK (default shellcheck).
source "$(dirname "$0")/lib/common.sh"

jobs="$(cs_jobs)"
clang_format="${CS_CLANG_FORMAT:-clang-format-14}"
clang_tidy="${CS_CLANG_TIDY:-clang-tidy-14}"
run_clang_tidy="${CS_RUN_CLANG_TIDY:-run-clang-tidy-14}"
shellcheck="${CS_SHELLCHECK:-shellcheck}"

# The C++ files of the tree that git knows or would add, under the given folders.
cxx_files() {
    git ls-files --cached --others --exclude-standard -- "$@" |
        grep -E '\.(cpp|hpp|h|cc)$' | while read -r f; do [[ -f "$f" ]] && echo "$f"; done
}

format() {
    need "$clang_format" clang-format-14
    local files
    mapfile -t files < <(cxx_files src test bench)
    "$clang_format" --dry-run --Werror "${files[@]}"
    echo "lint.sh: clang-format: ${#files[@]} files clean"
}

js() {
    npx --no-install eslint --max-warnings 0 .
    echo "lint.sh: eslint: clean"
}

tidy() {
    need "$clang_tidy" clang-tidy-14
    need "$run_clang_tidy" clang-tidy-14
    if [[ ! -d node_modules/node-api-headers/include ]]; then
        echo "lint.sh: node_modules/node-api-headers missing; run npm ci first" >&2
        exit 1
    fi
    cmake --preset tidy >/dev/null
    local log
    log="$(mktemp)"
    # run-clang-tidy exits 0 on findings below WarningsAsErrors, so its output is read as well.
    local status=0
    "$run_clang_tidy" -clang-tidy-binary "$(command -v "$clang_tidy")" -p build-tidy -j "$jobs" \
        -quiet -header-filter="^$PWD/(src|test|bench)/" "^$PWD/(src|test|bench)/" \
        >"$log" 2>&1 || status=$?
    # run-clang-tidy-14 always asks for colour; the log is read as plain text.
    sed -i 's/\x1b\[[0-9;]*m//g' "$log"
    if ((status != 0)) || grep -qE '(warning|error): ' "$log"; then
        grep -vE '^([^ ]*clang-tidy[^ ]* |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Use -system-headers)' \
            "$log" >&2 || true
        rm -f "$log"
        echo "lint.sh: clang-tidy found problems" >&2
        return 1
    fi
    rm -f "$log"
    echo "lint.sh: clang-tidy: $(node -p 'new Set(require("./build-tidy/compile_commands.json").map((c) => c.file)).size') files clean"
}

# The shell scripts: every *.sh under scripts/ and .ci/run, sourced files followed.
shell() {
    need "$shellcheck" shellcheck
    local files
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'scripts/*.sh' .ci/run |
        while read -r f; do [[ -f "$f" ]] && echo "$f"; done)
    "$shellcheck" "${files[@]}"
    echo "lint.sh: shellcheck: ${#files[@]} files clean"
}

case "${1:-all}" in
    format) format ;;
    js) js ;;
    tidy) tidy ;;
    shell) shell ;;
    all)
        format
        js
        shell
        tidy
        ;;
    *)
        echo "usage: scripts/lint.sh [format|js|shell|tidy]" >&2
        exit 2
        ;;
esac
