#!/usr/bin/env bash
# Remakes the README's screenshots (docs/*.png): the tool offscreen against the simulated controller.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/setup.sh" "$build"
QT_QPA_PLATFORM=offscreen "$build/tools/qx742-screenshots" "$build/sim/qx742-sim" "$here/docs"
