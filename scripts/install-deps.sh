#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Vexlin need, and only those
# that are missing. Does nothing (and asks no package index) when everything is there.
set -euo pipefail

packages=(
    g++ make cmake pkg-config
    libarchive-dev zlib1g-dev libvterm-dev libgtest-dev libgmock-dev
    arj unzip zip lhasa
    clang-format
    groff-base mandoc
    # The listing page's browser test: headless Chromium, a monospace font with the box
    # characters, and libpng to read the screenshots.
    chromium fonts-dejavu-core libpng-dev
    # The web site's tests parse its pages with libxml2's HTML parser.
    libxml2-dev
    # The fuzz targets of scripts/fuzz.sh: clang, its libFuzzer and sanitizer runtimes, and the
    # seed generator's interpreter.
    clang-14 libclang-rt-14-dev python3
    # bench/run_share.sh: the delaying passthrough file system of bench/delay_fs.cpp.
    libfuse3-dev fuse3
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
