#!/usr/bin/env bash
# Checks that the folders under src/ stack bottom-up: a file may include headers of its own folder
# and of the folders below it, never of a folder above. The host side (platform/posix) is included
# only by itself and by the entry point, which picks the platform; in tools/, only by a tool's
# main.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

# Bottom first; the order is the one docs/ARCHITECTURE.md gives.
layers=(text platform bbs settings run screen archive listing update sync setup view app)

declare -A rank
for i in "${!layers[@]}"; do
    rank[${layers[$i]}]=$i
done

status=0
while IFS= read -r file; do
    folder=${file#src/}
    folder=${folder%%/*}
    if [[ -z ${rank[$folder]+set} ]]; then
        echo "$file: folder '$folder' is not in the layer list of scripts/check_layers.sh" >&2
        status=1
        continue
    fi
    while IFS= read -r included; do
        target=${included%%/*}
        if [[ $included == "$included" && $target == "$included" ]]; then
            continue # a header next to the file, without a folder
        fi
        if [[ -z ${rank[$target]+set} ]]; then
            echo "$file: includes \"$included\" from a folder outside the layer list" >&2
            status=1
        elif ((rank[$target] > rank[$folder])); then
            echo "$file: includes \"$included\" from $target, which stands above $folder" >&2
            status=1
        fi
        if [[ $included == platform/posix/* && $file != src/platform/posix/* &&
            $file != src/app/main.cpp ]]; then
            echo "$file: includes the host side \"$included\"; only platform/posix and main may" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' | sort)

# The tools are plain code over the platform interfaces as well: only their main.cpp, which
# picks the platform, includes the host side.
while IFS= read -r file; do
    if [[ $file == */main.cpp ]]; then
        continue
    fi
    while IFS= read -r included; do
        if [[ $included == platform/posix/* ]]; then
            echo "$file: includes the host side \"$included\"; only a tool's main.cpp may" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find tools -name '*.cpp' -o -name '*.h' | sort)

if ((status == 0)); then
    echo "layers: every include points down (${layers[*]})"
fi
exit $status
