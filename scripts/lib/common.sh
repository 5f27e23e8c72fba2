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

# debian_packages [GROUP...]: the Debian packages of the named groups of
# scripts/debian-packages.txt (every group when none is named), on one line, separated by spaces.
# An unknown group is an error. cs_debian_packages, when set, names another list.
debian_packages() {
    awk -v groups="$*" '
        BEGIN { n = split(groups, named, " "); for (i = 1; i <= n; i++) wanted[named[i]] = 1 }
        { sub(/#.*/, "") }
        /^\[[^]]+\]/ { group = substr($1, 2, length($1) - 2); known[group] = 1; next }
        NF > 1 { print FILENAME ":" FNR ": one package a line" > "/dev/stderr"; bad = 1 }
        NF == 1 && (n == 0 || group in wanted) { out = out (out == "" ? "" : " ") $1 }
        END {
            for (g in wanted) if (!(g in known)) {
                print "debian_packages: no group [" g "] in " FILENAME > "/dev/stderr"; bad = 1
            }
            if (bad) exit 1
            print out
        }' "${cs_debian_packages:-scripts/debian-packages.txt}"
}

# missing_tools PACKAGES ITEM...: what a step lacks of its toolchain. Each ITEM is a program on
# the PATH or, when it starts with "/", a file or folder that a package installs; the first
# that is not there is printed as "ITEM not found (apt-get install PACKAGES)". Prints nothing
# when all are there.
missing_tools() {
    local packages="$1" item
    shift
    for item in "$@"; do
        if [[ "$item" == /* ]]; then
            [[ -e "$item" ]] && continue
        else
            command -v "$item" >/dev/null && continue
        fi
        echo "$item not found (apt-get install $packages)"
        return
    done
}

# skipped_step NAME REASON: the lines of a step of `npm test` not run for want of its toolchain
# (REASON names the packages to install), in the format of the others. Status 0: it counts as
# skipped. Under CS_REQUIRE_ALL=1 (CI), where every step must run, it is a failure instead, and
# the status is 1.
skipped_step() {
    if [[ "${CS_REQUIRE_ALL:-}" != 1 ]]; then
        printf '%-46s skip %-34s\n' "$1" "0 passed, 0 failed, 1 skipped"
        echo "  skipped: $2"
        return 0
    fi
    printf '%-46s FAIL %-34s\n' "$1" "0 passed, 1 failed, 0 skipped"
    echo "  $2; CS_REQUIRE_ALL=1 lets no step be skipped"
    return 1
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
