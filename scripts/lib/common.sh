# shellcheck shell=bash
# What every script under scripts/ (and .ci/run) starts with, sourced as its first command:
#
#   source "$(dirname "$0")/lib/common.sh"
#
# Strict mode (a failing command, an unset variable or a failing stage of a pipe ends the
# script), the repository root as the working folder, and the helpers below.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

# Extra flags for the CMake builds (CS_CMAKE_FLAGS) and the cmake-js builds of the addon
# (CS_CMAKE_JS_FLAGS, cmake-js syntax), split into words once; CI passes warnings-as-errors
# this way.
# shellcheck disable=SC2034  # both are read by the scripts that source this file
read -ra cs_cmake_flags <<<"${CS_CMAKE_FLAGS:-}"
# shellcheck disable=SC2034
read -ra cs_cmake_js_flags <<<"${CS_CMAKE_JS_FLAGS:-}"

# cs_jobs [CAP]: how many jobs to run at once: CS_JOBS when set, otherwise the number of
# processors (2 when it cannot be read), and then at most CAP. CS_JOBS is taken as given.
cs_jobs() {
    if [[ -n "${CS_JOBS:-}" ]]; then
        echo "$CS_JOBS"
        return
    fi
    local n
    n="$(nproc 2>/dev/null || echo 2)"
    if [[ -n "${1:-}" ]] && ((n > $1)); then n="$1"; fi
    echo "$n"
}

# need TOOL PACKAGE: ends the script, naming the Debian package to install, when TOOL (a
# program on the PATH or a path to one) cannot be run.
need() {
    if ! command -v "$1" >/dev/null; then
        echo "${0##*/}: $1 not found (apt-get install $2)" >&2
        exit 1
    fi
}

# need_file FILE PACKAGE: the same for a file that a package installs.
need_file() {
    if [[ ! -f "$1" ]]; then
        echo "${0##*/}: $1 not found (apt-get install $2)" >&2
        exit 1
    fi
}

# tap_counts LOG: the closing counts of a `node --test --test-reporter=tap` log as "PASSED FAILED
# SKIPPED": cancelled tests (a timeout, a parent that ended first) count as failed, todo tests as
# skipped, so the three add up to node's "# tests". The last top-level counts of the log are
# taken; a log without them (the runner died first) gives 0 0 0.
tap_counts() {
    awk '/^# (pass|fail|cancelled|skipped|todo) [0-9]+$/ { n[$2] = $3 }
         END { printf "%d %d %d\n", n["pass"], n["fail"] + n["cancelled"],
                      n["skipped"] + n["todo"] }' "$1"
}

# junit_counts FILE: the counts of a JUnit report as CTest writes it (--output-junit), as "PASSED
# FAILED SKIPPED", from the attributes of its <testsuite> elements; disabled tests count as
# skipped.
junit_counts() {
    tr '\n' ' ' <"$1" | { grep -o '<testsuite [^>]*>' || true; } |
        { grep -oE '\b(tests|failures|skipped|disabled)="[0-9]+"' || true; } | tr '="' '  ' |
        awk '{ n[$1] += $2 }
             END { s = n["skipped"] + n["disabled"]; f = n["failures"] + 0
                   printf "%d %d %d\n", n["tests"] - f - s, f, s }'
}
