#!/usr/bin/env bash
# memcheck runs: any invalid access, use of uninitialised memory or definite leak fails.
#
#   scripts/valgrind.sh native          the native unit tests (one process, all tests)
#   scripts/valgrind.sh node ARGS...    node ARGS under memcheck, with scripts/node.vgsupp, e.g.
#                                       scripts/valgrind.sh node test/valgrind/smoke.js
#
# The native build is the `valgrind` preset (build-valgrind). Environment: CS_CMAKE_FLAGS,
# CS_JOBS, CS_GTEST_FILTER (passed to the unit tests as --gtest_filter).
#
# memcheck's operator new cannot throw std::bad_alloc (it aborts the process instead), so the
# default filter leaves out the tests that make an allocation fail on purpose (out_of_memory.*,
# under an address-space limit, and the reservation refusals), and two loops of minutes under
# memcheck whose memory accesses the rest of the suite covers: the selection of 2^26 members and
# the exhaustive comparison of every small list (half the stage's time, 170 s of 330 s).
source "$(dirname "$0")/lib/common.sh"

dir=build-valgrind
jobs="$(cs_jobs 6)"
memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full
          --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=30)

native() {
    # Optimised as shipped, with line information for the reports.
    cmake --preset valgrind "${cs_cmake_flags[@]}" >/dev/null
    cmake --build --preset valgrind -j "$jobs"
    local start=$SECONDS
    "${memcheck[@]}" "$dir/cs_unit_tests" --gtest_filter="${CS_GTEST_FILTER:--out_of_memory.*:*cannot_be_reserved*:*count_at_the_cap*:*exhaustive_small_lists*}"
    echo "valgrind.sh: native unit tests under memcheck took $((SECONDS - start)) s"
}

node_under_memcheck() {
    "${memcheck[@]}" --suppressions="$PWD/scripts/node.vgsupp" node "$@"
}

case "${1:-}" in
    native) native ;;
    node)
        shift
        node_under_memcheck "$@"
        ;;
    *)
        echo "usage: scripts/valgrind.sh native | node ARGS..." >&2
        exit 2
        ;;
esac
