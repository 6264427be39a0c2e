#!/usr/bin/env bash
# Builds a sample BBS in build/demo of the current folder, configures a copy of the program
# through its setup screen from a script, writes the listing of each sample area and shows them as
# callers see them. vexlin-areas is copied beside the configured vexlin, so that it finds that one.
#
#   scripts/demo.sh [BUILD_DIR]     (default build/release; a relative or an absolute folder)
set -euo pipefail
build=${1:-build/release}
demo=build/demo
if [[ ! -x "$build/vexlin" || ! -x "$build/vexlin-view" || ! -x "$build/vexlin-areas" ||
    ! -x "$build/vexlin-sample-bbs" ]]; then
    echo "demo: no build in $build: build it first (make release)" >&2
    exit 2
fi
# Absolute, so the programs are found from inside the demo folder wherever the build lies.
build=$(cd "$build" && pwd)

rm -rf "$demo"
"$build/vexlin-sample-bbs" "$demo"
cp "$build/vexlin" "$demo/vexlin"
cp "$build/vexlin-areas" "$demo/vexlin-areas"
cd "$demo"

# Setup from a script: each digit key and a colour code, key A and the output name, then Q to
# store the settings in the program file.
printf '111\n214\n309\n415\n512\n610\n707\n808\naLIST\nq' |
    ./vexlin SETUP > setup.log

for area in 1 2 3; do
    status=0
    ./vexlin /A "$area" > "create-$area.log" || status=$?
    echo "vexlin /A $area: exit code $status"
done

for listing in LISTS/LIST.*; do
    echo
    echo "=== $listing ==="
    "$build/vexlin-view" "$listing"
done
