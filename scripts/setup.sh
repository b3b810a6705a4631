#!/usr/bin/env bash
# Installs what the build needs (Debian packages) when it is missing, then configures and builds.
# Usage: scripts/setup.sh <build-dir> [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
shift || true

# clang and its run-time libraries: the fuzz targets (fuzz/run).
packages=(build-essential cmake ninja-build qt6-base-dev qt6-serialport-dev libzip-dev python3-openpyxl
    fonts-ipafont-gothic xvfb xauth dpkg-dev file desktop-file-utils clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A build folder keeps the generator it was made with.
[ -f "$build/CMakeCache.txt" ] || options+=(-G Ninja)
command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" "${options[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
