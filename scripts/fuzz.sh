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
#   scripts/fuzz.sh campaign SECONDS [NAME...]  (also: npm run fuzz -- --campaign SECONDS)
#                                               every target (or the NAMEs) at once, each on
#                                               sanitizer-free workers (the `fuzz-fast` preset,
#                                               for throughput) and ASan + UBSan workers (the
#                                               `fuzz` preset, for faults); then merges what
#                                               they found into the committed corpora
#                                               (minimised, -merge=1) and prints the
#                                               executions per target
#   scripts/fuzz.sh totals                      executions per target over every campaign run
#                                               here (build-fuzz/campaign/totals.tsv)
#   scripts/fuzz.sh throughput SECONDS [NAME...]
#                                               executions per second of every target (or the
#                                               NAMEs) on one core, from its committed corpus,
#                                               without sanitizers and with ASan + UBSan
#
# Campaign workers: CS_FUZZ_WORKERS sanitizer-free and CS_FUZZ_ASAN_WORKERS ASan + UBSan ones per
# target (defaults: 1 ASan worker, and the rest of CS_JOBS or nproc shared out). A crash, a
# failed check, a leak, a timeout or an out-of-memory stops the whole campaign at once, merges
# nothing and leaves the input in build-fuzz/campaign/STAMP/artifacts/NAME/.
#
# A replay loads the committed corpus, then mutates from it with a fixed random seed for a fixed
# number of runs (CS_FUZZ_RUNS, or each fuzzer's default below: about 40 s each); new inputs go
# to a scratch directory, never into the committed corpus. A failed check, a sanitizer report, a
# leak or a timeout fails the script and leaves the input in build-fuzz/artifacts/NAME/.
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
        shuffle_fuzz) echo 100000 ;;
        sha256_fuzz) echo 200000 ;;
        selection_fuzz) echo 200000 ;;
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

build_fast() {
    cmake --preset fuzz-fast "${cs_cmake_flags[@]}" >/dev/null
    cmake --build --preset fuzz-fast -j "$jobs"
}

fast_dir=build-fuzz-fast   # the `fuzz-fast` preset's folder
ledger="$dir/campaign/totals.tsv"

# executions LOG...: the executions that libFuzzer workers reported in their logs: the final
# count of each that finished, else the last status line's.
executions() {
    local log total=0 n
    for log in "$@"; do
        [[ -f "$log" ]] || continue
        n="$(awk '/^stat::number_of_executed_units:/ { done = $2 }
                  /^#[0-9]+/ { sub(/^#/, "", $1); last = $1 + 0 }
                  END { print (done != "" ? done : last + 0) }' "$log")"
        total=$((total + n))
    done
    echo "$total"
}

# found ROOT: lists the inputs that stopped a worker (crash-, leak-, timeout-, oom- files).
found() {
    find "$1/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) 2>/dev/null
}

campaign() {
    local seconds="$1" names=("${@:2}") name kind bin workers pid flags corpus
    [[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: campaign SECONDS: not a number: $seconds" >&2; exit 2; }
    ((${#names[@]})) || names=("${fuzzers[@]}")
    local asan_workers="${CS_FUZZ_ASAN_WORKERS:-1}" total_jobs
    total_jobs="$(cs_jobs)"
    local fast_workers="${CS_FUZZ_WORKERS:-$(((total_jobs - asan_workers * ${#names[@]}) / ${#names[@]}))}"
    [[ -n "${CS_FUZZ_WORKERS:-}" ]] || ((fast_workers >= 1)) || fast_workers=1
    build
    build_fast
    local stamp root
    stamp="$(date -u +%Y%m%dT%H%M%SZ)"
    root="$PWD/$dir/campaign/$stamp"
    mkdir -p "$root"
    local pids=()
    for name in "${names[@]}"; do
        for kind in fast asan; do
            workers="$fast_workers"
            bin="$PWD/$fast_dir/$name"
            if [[ "$kind" == asan ]]; then
                workers="$asan_workers"
                bin="$PWD/$dir/$name"
            fi
            ((workers > 0)) || continue
            mkdir -p "$root/$name.$kind/new" "$root/artifacts/$name"
            common_flags "$name"
            flags+=("-max_total_time=$seconds" "-jobs=$workers" "-workers=$workers"
                "-artifact_prefix=$root/artifacts/$name/")
            echo "fuzz.sh: campaign $name ($kind): $workers workers for ${seconds}s"
            # Each run in a session of its own, so that a stop ends its workers too; the workers
            # write their logs (fuzz-N.log) into the run's folder.
            corpus="$PWD/$(corpus_of "$name")"
            (cd "$root/$name.$kind" &&
                exec setsid "$bin" "${flags[@]}" new "$corpus" >campaign.log 2>&1) &
            pids+=($!)
        done
    done
    echo "fuzz.sh: campaign folder $root"
    local running=1 stopped=0
    while ((running)); do
        sleep 5
        running=0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null && running=1
        done
        if [[ -n "$(found "$root")" ]]; then
            stopped=1
            for pid in "${pids[@]}"; do
                kill -- "-$pid" 2>/dev/null || true
            done
            break
        fi
    done
    wait || true

    local fast asan before after
    for name in "${names[@]}"; do
        fast="$(executions "$root/$name.fast"/fuzz-*.log)"
        asan="$(executions "$root/$name.asan"/fuzz-*.log)"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$stamp" "$name" "$seconds" "$fast" "$asan" \
            "$stopped" >>"$ledger"
    done
    if ((!stopped)) && grep -q -E 'exited with exit code [1-9]' "$root"/*/campaign.log; then
        echo "fuzz.sh: campaign: workers failed without leaving an input; nothing merged" >&2
        grep -h -B 2 -E 'exited with exit code [1-9]' "$root"/*/campaign.log >&2 || true
        return 1
    fi
    if ((stopped)); then
        echo "fuzz.sh: campaign stopped: a worker found a fault; nothing merged. Inputs:" >&2
        found "$root" >&2
        grep -h -A 30 -E 'ERROR: |fuzz check failed|==[0-9]+==' "$root"/*/fuzz-*.log >&2 || true
        return 1
    fi
    printf '%-16s %18s %18s %14s\n' target sanitizer-free asan+ubsan "corpus files"
    for name in "${names[@]}"; do
        before="$(find "$(corpus_of "$name")" -type f | wc -l)"
        common_flags "$name"
        local found_dirs=()
        for kind in fast asan; do
            [[ -d "$root/$name.$kind/new" ]] && found_dirs+=("$root/$name.$kind/new")
        done
        if ! "$PWD/$fast_dir/$name" "${flags[@]}" -merge=1 "$(corpus_of "$name")" \
            "${found_dirs[@]}" >"$root/$name.merge.log" 2>&1; then
            tail -n 20 "$root/$name.merge.log" >&2
            echo "fuzz.sh: campaign: merging $name failed" >&2
            return 1
        fi
        after="$(find "$(corpus_of "$name")" -type f | wc -l)"
        fast="$(executions "$root/$name.fast"/fuzz-*.log)"
        asan="$(executions "$root/$name.asan"/fuzz-*.log)"
        printf '%-16s %18s %18s %8s -> %s\n' "$name" "$fast" "$asan" "$before" "$after"
    done
    totals
}

# totals: the executions of every campaign in the ledger, per target.
totals() {
    [[ -f "$ledger" ]] || { echo "fuzz.sh: no campaign has run here ($ledger)"; return 0; }
    echo "all campaigns ($ledger):"
    awk -F '\t' '{ fast[$2] += $4; asan[$2] += $5; runs[$2]++ }
        END { for (t in fast) printf "%-16s %18d %18d  in %d runs\n", t, fast[t], asan[t], runs[t] }' \
        "$ledger" | sort
}

# throughput SECONDS [NAME...]: each target alone for SECONDS on each build, one after the other,
# from its committed corpus with a fixed random seed (new inputs go to a scratch folder). Prints
# libFuzzer's executions per second of wall-clock time and the executions per second of CPU time
# that the process got, which stays near the first on an idle core and shows a busy machine.
throughput() {
    local seconds="$1" names=("${@:2}") name kind bin scratch log cpu flags
    [[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: throughput SECONDS: not a number: $seconds" >&2; exit 2; }
    ((${#names[@]})) || names=("${fuzzers[@]}")
    build
    build_fast
    printf '%-16s %-15s %12s %12s %12s
' target build executions exec/s exec/cpu-s
    for name in "${names[@]}"; do
        for kind in sanitizer-free asan+ubsan; do
            bin="$fast_dir/$name"
            [[ "$kind" == asan+ubsan ]] && bin="$dir/$name"
            scratch="$(mktemp -d)"
            log="$bin.throughput.log"
            common_flags "$name"
            local TIMEFORMAT='%U %S'
            cpu="$({ time "$bin" "${flags[@]}" -seed=1 -max_total_time="$seconds" "$scratch" \
                "$(corpus_of "$name")" >"$log" 2>&1; } 2>&1)" || {
                rm -rf "$scratch"
                tail -n 40 "$log" >&2
                echo "fuzz.sh: throughput: $name ($kind) failed" >&2
                return 1
            }
            rm -rf "$scratch"
            awk -v name="$name" -v kind="$kind" -v cpu="$cpu" '
                /^stat::number_of_executed_units:/ { units = $2 }
                /^stat::average_exec_per_sec:/ { wall = $2 }
                END {
                    split(cpu, t, " ")
                    printf "%-16s %-15s %12d %12d %12.0f\n", name, kind, units, wall, units / (t[1] + t[2])
                }' "$log"
        done
    done
}

case "${1:-}" in
    build) build ;;
    throughput)
        [[ $# -ge 2 ]] || { echo "usage: scripts/fuzz.sh throughput SECONDS [NAME...]" >&2; exit 2; }
        shift
        throughput "$@"
        ;;
    campaign | --campaign)
        [[ $# -ge 2 ]] || { echo "usage: scripts/fuzz.sh campaign SECONDS [NAME...]" >&2; exit 2; }
        shift
        campaign "$@"
        ;;
    totals) totals ;;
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
        echo "usage: scripts/fuzz.sh build | replay [NAME...] | run NAME SECONDS [WORKERS] | merge NAME | campaign SECONDS [NAME...] | totals | throughput SECONDS [NAME...]" >&2
        exit 2
        ;;
esac
