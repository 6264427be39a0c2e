#!/usr/bin/env bash
# Builds the Release program when needed, makes the sample areas (cached in build-bench/areas)
# and runs every benchmark; prints the table and writes bench/results.md and the figures in
# bench/README.md.
#
#   bench/run.sh            the full run
#   bench/run.sh --quick    a trial on areas of 5% of the size, 3 rounds; writes its results
#                           only under build-bench/bench-quick, never into bench/
#   bench/run.sh --only 7,8 only the benchmarks of those numbers (with --quick or on the full
#                           areas); a full-size run of some benchmarks writes its results only
#                           under build-bench/bench-work, never into bench/
#   bench/run.sh --publish  benchmark 9 alone (publishing, about a minute), its figures into
#                           bench/README.md and bench/results-publish.md
set -euo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
build=${VEXLIN_BENCH_BUILD:-$root/build-bench}

usage() {
    echo "usage: bench/run.sh [--quick] [--publish] [--only N[,N...]]" >&2
    exit 2
}

quick=0
only=()
publish_only=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --quick) quick=1 ;;
    --publish) publish_only=1 ;;
    --only)
        [[ $# -ge 2 ]] || usage
        only=(--only "$2")
        shift
        ;;
    --only=*) only=(--only "${1#--only=}") ;;
    *) usage ;;
    esac
    shift
done

if ! command -v python3 > /dev/null; then
    echo "bench: python3 is not installed; the benchmarks need it (apt-get install python3)" >&2
    exit 1
fi
for tool in unzip arj lhasa; do
    if ! command -v "$tool" > /dev/null; then
        echo "bench: $tool is not installed; the parts that need it are skipped" >&2
    fi
done

echo "== building the Release program in $build" >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" --target vexlin vexlin-areas -j "${VEXLIN_BENCH_JOBS:-4}" > /dev/null

tools="$build/bench-tools/bench_tools"
if [[ ! -x "$tools" || "$bench/bench_tools.cpp" -nt "$tools" ]]; then
    mkdir -p "$build/bench-tools"
    g++ -std=c++20 -O2 -Wall -Wextra -o "$tools" "$bench/bench_tools.cpp"
fi

# Benchmark 9 (publishing) runs on a BBS of its own: 100 areas, 100,000 records.
publish_scale=1.0
[[ $quick -eq 1 ]] && publish_scale=0.05
publish_bbs="$build/publish-bbs"
[[ $quick -eq 1 ]] && publish_bbs="$build/publish-bbs-quick"
publish=()
# A run of only some benchmarks makes the publishing BBS only when benchmark 9 is among them.
if [[ $publish_only -eq 1 || ${#only[@]} -eq 0 || ",${only[1]}," == *,9,* ]]; then
    echo "== the publishing BBS in $publish_bbs (made once, then reused)" >&2
    python3 "$bench/make_publish_bbs.py" "$publish_bbs" --scale "$publish_scale" \
        --jobs "${VEXLIN_BENCH_JOBS:-4}"
    publish=(--publish-bbs "$publish_bbs")
fi

if [[ $publish_only -eq 1 ]]; then
    work="$build/bench-work"
    [[ $quick -eq 1 ]] && work="$build/bench-quick"
    readme=(--readme "$bench/README.md" --results "$bench/results.md")
    [[ $quick -eq 1 ]] && readme=(--results "$work/results.md")
    python3 "$bench/bench.py" --program "$build/vexlin" --tools "$tools" --work "$work" \
        --areas-program "$build/vexlin-areas" "${publish[@]}" --only 9 "${readme[@]}"
elif [[ $quick -eq 1 ]]; then
    areas="$build/areas-quick"
    work="$build/bench-quick"
    python3 "$bench/make_area.py" "$areas" --scale 0.05 --jobs "${VEXLIN_BENCH_JOBS:-4}"
    python3 "$bench/bench.py" --program "$build/vexlin" --areas-program "$build/vexlin-areas" \
        --areas "$areas" --tools "$tools" --work "$work" --rounds 3 --heavy-rounds 3 \
        --results "$work/results.md" "${publish[@]}" "${only[@]}"
else
    areas="$build/areas"
    work="$build/bench-work"
    echo "== sample areas in $areas (made once, then reused)" >&2
    python3 "$bench/make_area.py" "$areas" --jobs "${VEXLIN_BENCH_JOBS:-4}"
    if [[ ${#only[@]} -gt 0 ]]; then
        results=(--results "$work/results.md")
    else
        results=(--results "$bench/results.md" --readme "$bench/README.md")
    fi
    python3 "$bench/bench.py" --program "$build/vexlin" --areas-program "$build/vexlin-areas" \
        --areas "$areas" --tools "$tools" --work "$work" "${results[@]}" "${publish[@]}" \
        "${only[@]}"
fi
