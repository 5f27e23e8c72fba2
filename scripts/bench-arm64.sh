#!/usr/bin/env bash
# Runs the native benchmarks (cs_native_bench) cross-built for linux-arm64 under qemu-user, as a
# correctness check of the arm64 fast paths (arm64_sha2, neon): every benchmark compares its
# result with the portable path first and reports SkipWithError when they differ. Emulated
# timings mean nothing and are printed only as such.
#
#   1. Google Benchmark for arm64: Debian's libbenchmark-dev:arm64 and libbenchmark1debian:arm64,
#      fetched with apt-get through a private apt configuration under build-arm64/apt (this
#      machine's dpkg architectures and apt state are left alone) and unpacked into
#      build-arm64/benchmark-root; both steps are skipped once done;
#   2. cs_native_bench, cross-built with cmake/toolchain-aarch64-linux-gnu.cmake (the
#      `arm64-bench` preset);
#   3. the benchmarks under `qemu-aarch64 -L /usr/aarch64-linux-gnu`, briefly (the 2M-element
#      cases are filtered out), with a JSON copy of the results checked afterwards: the run fails
#      if any benchmark reported an error, except "not available on this CPU" from an x86-only
#      path (shani, avx2, avx512), or (with the default flags) if no benchmark ran arm64_sha2
#      or neon, by name or as the active implementation named in its label.
#
# Arguments replace the default Google Benchmark flags (filter, minimum time). QEMU_CPU selects
# the emulated CPU (qemu's default, its most capable model, has the SHA-2 extension).
# CS_DEBIAN_MIRROR overrides the Debian mirror taken from this machine's apt sources.
source "$(dirname "$0")/lib/common.sh"

sysroot=/usr/aarch64-linux-gnu
jobs="$(cs_jobs)"
out=build-arm64   # the folder that the `arm64-bench` preset's prefix and build live in
mkdir -p "$out"
out="$(cd "$out" && pwd)"

need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need qemu-aarch64 qemu-user
need apt-get apt
need dpkg-deb dpkg

echo "==> Google Benchmark for arm64"
bench_root="$out/benchmark-root"
bench_dir="$bench_root/usr/lib/aarch64-linux-gnu/cmake/benchmark"
if [[ ! -f "$bench_dir/benchmarkConfig.cmake" ||
    ! -f "$bench_root/usr/lib/aarch64-linux-gnu/libbenchmark.so.1debian" ]]; then
    debs="$out/benchmark-debs"
    if ! compgen -G "$debs/libbenchmark-dev_*_arm64.deb" >/dev/null ||
        ! compgen -G "$debs/libbenchmark1debian_*_arm64.deb" >/dev/null; then
        # The mirror and release of this machine's Debian sources, arm64 only.
        mirror="${CS_DEBIAN_MIRROR:-}"
        if [[ -z "$mirror" && -f /etc/apt/sources.list.d/debian.sources ]]; then
            mirror="$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' \
                /etc/apt/sources.list.d/debian.sources)"
        fi
        mirror="${mirror:-http://deb.debian.org/debian}"
        # shellcheck disable=SC1091  # the machine's /etc/os-release, not a file of the tree
        codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
        apt_dir="$out/apt"
        mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$debs"
        echo "deb [arch=arm64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
            "$mirror $codename main" >"$apt_dir/sources.list"
        apt_flags=(
            -o APT::Architecture=amd64 -o APT::Architectures::=arm64
            -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
            -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
            -o Dir::State::Status=/dev/null -o APT::Sandbox::User="$(id -un)"
        )
        echo "    apt-get update ($mirror $codename, arm64, state in $apt_dir)"
        apt-get -qq "${apt_flags[@]}" update
        (cd "$debs" && apt-get -qq "${apt_flags[@]}" download \
            libbenchmark-dev:arm64 libbenchmark1debian:arm64)
    fi
    rm -rf "$bench_root"
    for deb in "$debs"/libbenchmark-dev_*_arm64.deb "$debs"/libbenchmark1debian_*_arm64.deb; do
        dpkg-deb -x "$deb" "$bench_root"
    done
fi
echo "    $bench_root ($(basename "$(readlink -f "$bench_root/usr/lib/aarch64-linux-gnu/libbenchmark.so")"))"

echo "==> cs_native_bench for arm64"
cmake --preset arm64-bench >/dev/null
cmake --build --preset arm64-bench -j "$jobs"
file "$out/bench/cs_native_bench" | sed 's/,.*//;s/^/    /'

# With the default flags the arm64 fast paths must have run; given flags may leave them out.
require_paths=arm64_sha2,neon
if (($# == 0)); then
    # A leading '-' negates the filter; Google Benchmark 1.7.1 takes the minimum time as plain
    # seconds.
    set -- --benchmark_filter='-[/:]2000000(/|$)' --benchmark_min_time=0.01
else
    require_paths=
fi
results="$out/bench-results.json"
rm -f "$results"
echo "==> cs_native_bench under qemu (timings are emulated: correctness only)"
qemu-aarch64 -L "$sysroot" -E LD_LIBRARY_PATH="$bench_root/usr/lib/aarch64-linux-gnu" \
    "$out/bench/cs_native_bench" "$@" --benchmark_out="$results" --benchmark_out_format=json

echo "==> arm64 benchmark results"
node - "$results" "$require_paths" <<'EOF'
const results = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const runs = results.benchmarks.filter((run) => run.run_type === 'iteration');
const x86Only = /\b(shani|avx2|avx512)\b/;
const ran = runs.filter((run) => !run.error_occurred);
const unavailable = runs.filter(
    (run) => run.error_occurred && x86Only.test(run.name) && run.error_message === 'not available on this CPU');
const failed = runs.filter((run) => run.error_occurred && !unavailable.includes(run));
console.log(`    ${ran.length} benchmarks ran and checked their results`);
console.log(`    ${unavailable.length} x86-only benchmarks not available: ${unavailable.map((r) => r.name).join(', ') || '-'}`);
let ok = true;
for (const run of failed) {
    console.log(`    ERROR ${run.name}: ${run.error_message}`);
    ok = false;
}
// A path counts when a benchmark names it or reports it as the active one in its label.
for (const path of process.argv[3].split(',').filter(Boolean)) {
    const count = ran.filter((run) => run.name.includes(path) || (run.label || '').includes(path)).length;
    console.log(`    ${path}: ${count} benchmarks ran`);
    if (count === 0) {
        console.log(`    ERROR no ${path} benchmark ran`);
        ok = false;
    }
}
process.exit(ok ? 0 : 1);
EOF
