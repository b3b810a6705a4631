#!/usr/bin/env bash
# Installs what the build needs (Debian packages) when it is missing, then configures and builds.
# Usage: scripts/setup.sh <build-dir> [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
shift || true

. "$here/scripts/build-packages.sh"
ensure_packages "${build_packages[@]}"

options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A build folder keeps the generator it was made with.
[ -f "$build/CMakeCache.txt" ] || options+=(-G Ninja)
command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" "${options[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
