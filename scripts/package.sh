#!/usr/bin/env bash
# Builds the tool and makes its Debian package in out/ (qx742tool_<version>_<arch>.deb).
# Install it with: sudo apt install ./out/qx742tool_*.deb
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/setup.sh" "$build"
rm -f "$here"/out/qx742tool_*.deb
(cd "$build" && cpack -B "$here/out")
ls "$here"/out/qx742tool_*.deb
