#!/usr/bin/env bash
# Builds the tool and runs it against the simulated controller on a pseudo-terminal.
# The simulator stops when the tool exits. Extra arguments go to the simulator.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
"$here/scripts/setup.sh" "$build"

rundir=$(mktemp -d "${TMPDIR:-/tmp}/qx742-run.XXXXXX")
link="$rundir/ttyQX742"
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$rundir"
}
trap cleanup EXIT

if [ -x "$build/sim/qx742-sim" ]; then
    "$build/sim/qx742-sim" --link "$link" --log "$rundir/wire.log" "$@" &
    sim_pid=$!
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    export QX742_COM1="$link"
fi
"$build/src/app/qx742tool"
