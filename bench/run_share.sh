#!/usr/bin/env bash
# Builds the Release program and bench/delay_fs.cpp when needed, makes sample areas at a fifth
# of the full size (area 2 then holds 2,000 mixed files), and times "/A 2" on them with no
# share and through delay_fs at each delay; prints the table and writes
# build-bench/bench-share/results.md.
#
#   bench/run_share.sh [--rounds N] [--delays-us 0,200,2000]
set -euo pipefail

bench=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$bench")
build=${VEXLIN_BENCH_BUILD:-$root/build-bench}
work="$build/bench-share"

for tool in python3 pkg-config fusermount3; do
    if ! command -v "$tool" > /dev/null; then
        echo "bench: $tool is not installed (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [[ ! -e /dev/fuse ]]; then
    echo "bench: /dev/fuse is missing; the share benchmark needs FUSE" >&2
    exit 1
fi

echo "== building the Release program in $build" >&2
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" --target vexlin -j "${VEXLIN_BENCH_JOBS:-4}" > /dev/null

tools="$build/bench-tools/bench_tools"
if [[ ! -x "$tools" || "$bench/bench_tools.cpp" -nt "$tools" ]]; then
    mkdir -p "$build/bench-tools"
    g++ -std=c++20 -O2 -Wall -Wextra -o "$tools" "$bench/bench_tools.cpp"
fi
delay_fs="$build/bench-tools/delay_fs"
if [[ ! -x "$delay_fs" || "$bench/delay_fs.cpp" -nt "$delay_fs" ]]; then
    mkdir -p "$build/bench-tools"
    read -r -a fuse_cflags <<< "$(pkg-config --cflags fuse3)"
    read -r -a fuse_libs <<< "$(pkg-config --libs fuse3)"
    g++ -std=c++20 -O2 -Wall -Wextra -Werror "${fuse_cflags[@]}" -o "$delay_fs" \
        "$bench/delay_fs.cpp" "${fuse_libs[@]}"
fi

areas="$build/areas-share"
echo "== sample areas in $areas (made once, then reused)" >&2
python3 "$bench/make_area.py" "$areas" --scale 0.2 --jobs "${VEXLIN_BENCH_JOBS:-4}"

# share_bench.py unmounts what it mounted; this trap also takes down a mount left by a run
# that was killed before it could.
cleanup() {
    for mountpoint in "$work"/mnt-*; do
        if mountpoint -q "$mountpoint" 2> /dev/null; then
            fusermount3 -u "$mountpoint" || true
        fi
    done
}
trap cleanup EXIT

python3 "$bench/share_bench.py" --program "$build/vexlin" --areas "$areas" --tools "$tools" \
    --delay-fs "$delay_fs" --work "$work" --area 2 --results "$work/results.md" "$@"
