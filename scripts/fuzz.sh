#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++-14 into build/fuzz and runs each of them.
#
#   scripts/fuzz.sh [SECONDS]   fuzz every target for SECONDS (default 60), growing the corpus
#                               kept in build/fuzz/corpus/<target>
#   scripts/fuzz.sh --quick     run every target over its seeds and fuzz it for about 3 seconds,
#                               with a corpus that is thrown away (the check of the test run)
#
# Exits non-zero when any target crashes; the input that crashed it is kept as
# build/fuzz/artifacts/<target>-crash-... and its log as build/fuzz/logs/<target>.log.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/fuzz"
targets=(records text_lines parse_whole_number stored_name since_date reorder diz arj_reader)

quick=false
seconds=60
if [[ $# -gt 1 ]]; then
    echo "usage: $0 [SECONDS | --quick]" >&2
    exit 2
elif [[ $# -eq 1 && "$1" == "--quick" ]]; then
    quick=true
    seconds=3
elif [[ $# -eq 1 ]]; then
    if [[ ! "$1" =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 [SECONDS | --quick]" >&2
        exit 2
    fi
    seconds=$1
fi

for tool in clang++-14 python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

mkdir -p "$build"
# Only the fuzz targets are built; their copy of the core library carries the sanitizers.
if ! { CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVEXLIN_FUZZ=ON \
    -DVEXLIN_TESTS=OFF &&
    cmake --build "$build" -j "$(nproc)" --target vexlin_fuzz_all; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    echo "$0: the fuzz build failed" >&2
    exit 1
fi

rm -rf "$build/seeds"
python3 "$root/fuzz/make_seeds.py" "$build/seeds"
# The small archives of the shared corpus, when it is there, are seeds of the archive target.
shared="$root/../shared/corpus"
if [[ -d "$shared" ]]; then
    mkdir -p "$build/seeds/diz-shared"
    find "$shared" -maxdepth 1 -type f -size -32k \
        \( -iname '*.zip' -o -iname '*.lzh' -o -iname '*.lha' -o -iname '*.arj' \) \
        -exec cp {} "$build/seeds/diz-shared/" \;
    # The ARJ reader's target reads an archive behind a first byte of 0.
    for archive in "$shared"/*; do
        if [[ -f "$archive" && "${archive,,}" == *.arj ]]; then
            { printf '\0'; cat "$archive"; } >"$build/seeds/arj_reader/shared-${archive##*/}"
        fi
    done
fi

mkdir -p "$build/logs" "$build/artifacts" "$build/corpus"
# Each process makes its scratch folder here; what a crash leaves behind is removed below.
scratch=$(mktemp -d "$build/scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_target() {
    local target=$1
    local corpus="$build/corpus/$target"
    if $quick; then
        corpus="$scratch/corpus-$target"
    fi
    mkdir -p "$corpus"
    local seeds=("$build/seeds/$target")
    if [[ "$target" == diz && -d "$build/seeds/diz-shared" ]]; then
        seeds+=("$build/seeds/diz-shared")
    fi
    local start
    start=$(date +%s%N)
    local status=0
    # Paths are absolute, so nothing depends on the directory a target runs in.
    TMPDIR="$scratch" ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" "${seeds[@]}" >"$build/logs/$target.log" 2>&1 || status=$?
    echo $((($(date +%s%N) - start) / 1000000)) >"$scratch/$target.milliseconds"
    return $status
}

declare -A pids
for target in "${targets[@]}"; do
    run_target "$target" &
    pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    milliseconds=$(cat "$scratch/$target.milliseconds" 2>/dev/null || echo 0)
    log="$build/logs/$target.log"
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    printf '%-20s %10s executions in %4d.%01d s' "$target" "${executions:-?}" \
        $((milliseconds / 1000)) $((milliseconds % 1000 / 100))
    if [[ $status -ne 0 ]]; then
        failed=1
        printf '   FAILED (exit %d), log: %s\n' "$status" "$log"
        grep -E '^==[0-9]+==ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written' \
            "$log" | head -n 20 >&2 || true
    else
        printf '\n'
    fi
done
exit $failed
