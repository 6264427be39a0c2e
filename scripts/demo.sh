#!/usr/bin/env bash
# Builds a sample BBS under the build tree, configures a copy of the program through its setup
# screen from a script, writes the listing of each sample area and shows them as callers see them.
set -euo pipefail
build=${1:-build/release}
demo=build/demo

rm -rf "$demo"
"$build/vexlin-sample-bbs" "$demo"
cp "$build/vexlin" "$demo/vexlin"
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
    "../../$build/vexlin-view" "$listing"
done
