#!/usr/bin/env bash
# libFuzzer targets (test/fuzz): build them with clang++, replay the committed corpora for a fixed
# number of runs (CI), or fuzz for longer by hand.
#
#   scripts/fuzz.sh build
#   scripts/fuzz.sh replay [NAME...]            every built fuzzer when no NAME is given
#   scripts/fuzz.sh run NAME SECONDS [WORKERS]  longer session; new inputs go to
#                                               build-fuzz/corpus/NAME, crashes to
#                                               build-fuzz/artifacts/NAME/
#   scripts/fuzz.sh merge NAME                  minimise build-fuzz/corpus/NAME into the
#                                               committed corpus test/fuzz/corpus/NAME
#
# A replay loads the committed corpus, then mutates from it with a fixed random seed for a fixed
# number of runs (CS_FUZZ_RUNS, or each fuzzer's default below: about a minute and a half each);
# new inputs go to a scratch directory, never into the committed corpus. A failed check, a
# sanitizer report, a leak or a timeout fails the script and leaves the input in
# build-fuzz/artifacts/NAME/.
source "$(dirname "$0")/lib/common.sh"

dir=build-fuzz   # the `fuzz` preset's folder
jobs="$(cs_jobs 6)"
fuzzers=(shuffle_fuzz sha256_fuzz selection_fuzz)

# Largest input each fuzzer takes; its layout needs no more.
max_len() {
    case "$1" in
        shuffle_fuzz) echo 512 ;;
        sha256_fuzz) echo 256 ;;
        selection_fuzz) echo 1024 ;;
        *) echo 256 ;;
    esac
}

# Replay length in runs, sized to the fuzzer's speed under the sanitizers.
default_runs() {
    case "$1" in
        shuffle_fuzz) echo 20000 ;;
        sha256_fuzz) echo 500000 ;;
        selection_fuzz) echo 20000 ;;
        *) echo 20000 ;;
    esac
}

corpus_of() { echo "test/fuzz/corpus/${1%_fuzz}"; }

# common_flags NAME: sets the array `flags` to the libFuzzer flags that every run of NAME takes.
common_flags() {
    flags=("-max_len=$(max_len "$1")" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1)
}

build() {
    cmake --preset fuzz "${cs_cmake_flags[@]}" >/dev/null
    cmake --build --preset fuzz -j "$jobs"
}

replay() {
    local names=("$@") name scratch runs flags
    if ((${#names[@]} == 0)); then
        for name in "${fuzzers[@]}"; do
            [[ -x "$dir/$name" ]] && names+=("$name")
        done
    fi
    for name in "${names[@]}"; do
        scratch="$(mktemp -d)"
        runs="${CS_FUZZ_RUNS:-$(default_runs "$name")}"
        mkdir -p "$dir/artifacts/$name"
        echo "fuzz.sh: replay $name, $runs runs from $(corpus_of "$name")"
        common_flags "$name"
        if ! "$dir/$name" "${flags[@]}" -seed=1 -runs="$runs" \
            -artifact_prefix="$dir/artifacts/$name/" "$scratch" "$(corpus_of "$name")" \
            >"$dir/$name.replay.log" 2>&1; then
            tail -n 60 "$dir/$name.replay.log"
            rm -rf "$scratch"
            echo "fuzz.sh: $name failed; input in $dir/artifacts/$name/" >&2
            return 1
        fi
        grep -E '^(#[0-9]+ +DONE|Done|stat::number_of_executed_units)' "$dir/$name.replay.log" || true
        rm -rf "$scratch"
    done
}

run() {
    local name="$1" seconds="$2" workers="${3:-1}"
    mkdir -p "$dir/corpus/${name%_fuzz}" "$dir/artifacts/$name"
    local flags
    common_flags "$name"
    flags+=("-max_total_time=$seconds" "-artifact_prefix=$dir/artifacts/$name/")
    if ((workers > 1)); then
        flags+=("-jobs=$workers" "-workers=$workers")
    fi
    "$dir/$name" "${flags[@]}" "$dir/corpus/${name%_fuzz}" "$(corpus_of "$name")"
}

merge() {
    local name="$1" flags
    common_flags "$name"
    "$dir/$name" "${flags[@]}" -merge=1 "$(corpus_of "$name")" \
        "$dir/corpus/${name%_fuzz}"
}

case "${1:-}" in
    build) build ;;
    replay)
        shift
        replay "$@"
        ;;
    run)
        [[ $# -ge 3 ]] || { echo "usage: scripts/fuzz.sh run NAME SECONDS [WORKERS]" >&2; exit 2; }
        run "$2" "$3" "${4:-1}"
        ;;
    merge)
        [[ $# -ge 2 ]] || { echo "usage: scripts/fuzz.sh merge NAME" >&2; exit 2; }
        merge "$2"
        ;;
    *)
        echo "usage: scripts/fuzz.sh build | replay [NAME...] | run NAME SECONDS [WORKERS] | merge NAME" >&2
        exit 2
        ;;
esac
