#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked into a temporary root, the installed tool is
# started offscreen against the installed simulator, connects, and quits with its settings in
# the user's configuration folder; on the way it opens the stage selection, which must list the
# stages of the installed stage table. Then the installed qx742ctl, without any display, finds the
# port in the settings the tool left and asks the simulator for its state.
#   tst_Package.sh <build folder> <folder of the operator probe plugin>
# QX742_DEB=<file> tests that package instead of making one from the build folder.
set -uo pipefail
build=$1
plugins=$2
readonly kStartSeconds=10 kRunSeconds=120

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: packages are made and tested on Debian systems only"

work=$(mktemp -d "${TMPDIR:-/tmp}/qx742-package.XXXXXX")
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

deb=${QX742_DEB:-}
if [ -z "$deb" ]; then
    cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack did not make the package"; }
    deb=$(ls "$work"/out/*.deb)
fi
echo "package: $deb"
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

for f in usr/bin/qx742tool usr/bin/qx742ctl usr/bin/qx742-sim usr/share/applications/qx742tool.desktop \
         usr/share/icons/hicolor/48x48/apps/qx742tool.png usr/share/qx742tool/StageParam.ini; do
    [ -e "$root/$f" ] || fail "the package lacks /$f"
done
# The Python module where Debian's interpreter looks, importable without anything beyond the
# standard library (-S: no site folders).
modules=$root/usr/lib/python3/dist-packages
[ -f "$modules/qx742.py" ] || fail "the package lacks the Python module in /usr/lib/python3/dist-packages"
if [ -x /usr/bin/python3 ]; then
    /usr/bin/python3 -S -B -c "import sys; sys.path.insert(0, '$modules'); import qx742" ||
        fail "the packaged Python module does not import"
fi
entry=$root/usr/share/applications/qx742tool.desktop
grep -qx "Icon=qx742tool" "$entry" || fail "the desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi

# Every library the programs link directly comes from a package the package depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for exe in "$root/usr/bin/qx742tool" "$root/usr/bin/qx742ctl" "$root/usr/bin/qx742-sim"; do
    ldd "$exe" | grep -q "not found" && fail "$exe: a library is missing: $(ldd "$exe" | grep 'not found')"
    for soname in $(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }'); do
        path=$(ldd "$exe" | awk -v n="$soname" '$1 == n { print $3 }')
        owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
        [ -z "$owner" ] && owner=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
        [ -n "$owner" ] || fail "$soname ($path) belongs to no installed package"
        grep -qxF "$owner" <<<"$depends_names" || fail "$soname comes from $owner, which Depends does not name"
    done
done
grep -qxF "qt6-qpa-plugins" <<<"$depends_names" || fail "Depends lacks the Qt platform plugins"
# Qt's own dialogs speak Japanese only with Qt's translations installed.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
tr ',|' '\n\n' <<<"$recommends" | awk '{ print $1 }' | grep -qxF "qt6-translations-l10n" ||
    fail "Recommends lacks Qt's translations"

# The installed simulator on a pseudo-terminal; COM1 is pointed at it.
link=$work/ttyQX742
"$root/usr/bin/qx742-sim" --link "$link" --log "$work/wire.log" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq $((kStartSeconds * 10))); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { cat "$work/sim.out"; fail "the installed simulator did not start"; }

home=$work/home
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config QX742_COM1=$link QT_QPA_PLATFORM=offscreen \
    QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=qx742probe QX742_PROBE_REPORT=$work/report \
    timeout $kRunSeconds "$root/usr/bin/qx742tool" >"$work/tool.out" 2>&1
status=$?
echo "--- what the tool did:"
cat "$work/report" 2>/dev/null
cat "$work/tool.out"
[ $status -eq 0 ] || fail "the installed tool ended with status $status"
grep -qx "status: ◎接続テスト成功" "$work/report" || fail "the connection test did not succeed"
grep -q "<.*!:" "$work/wire.log" || fail "no status query reached the simulator"
# The stage table is found in the data folder: none lies beside the installed executable.
[ -e "$root/usr/bin/StageParam.ini" ] && fail "a stage table lies beside the installed executable"
stages=$(grep -c "^Name," "$root/usr/share/qx742tool/StageParam.ini")
grep -qx "stages: $stages" "$work/report" || fail "the stage selection did not list the $stages stages of the installed table"
grep -q "^message:" "$work/report" && fail "the installed tool showed a message"

settings=$home/.config/qx742tool/qx742tool.ini
[ -f "$settings" ] || fail "no settings in the user's configuration folder ($settings)"
grep -q '"\[Device\]","QX-742"' "$settings" || fail "the settings file lacks the device: $(cat "$settings")"
[ -e "$root/usr/bin/qx742tool.ini" ] && fail "settings were written into the program's folder"

# qx742ctl reads the same settings: moved to COM2 there, it finds the simulator through QX742_COM2.
sed -i 's/"COMPortNo",1/"COMPortNo",2/' "$settings"
grep -q '"COMPortNo",2' "$settings" || fail "the settings file names no port 2: $(cat "$settings")"
"$root/usr/bin/qx742ctl" --help >"$work/help.out" 2>&1 || fail "qx742ctl --help failed: $(cat "$work/help.out")"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QX742_COM1 HOME=$home XDG_CONFIG_HOME=$home/.config \
    QX742_COM2=$link timeout $kRunSeconds "$root/usr/bin/qx742ctl" status 2>"$work/ctl.err")
status=$?
[ $status -eq 0 ] && [ "$answer" = "ready" ] ||
    fail "the installed qx742ctl answered \"$answer\" with status $status: $(cat "$work/ctl.err")"

# The packaged Python module, as a lab script uses it: one session of the installed qx742ctl.
if [ -x /usr/bin/python3 ]; then
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QX742_COM1 HOME=$home \
        XDG_CONFIG_HOME=$home/.config QX742_COM2=$link PYTHONPATH=$modules timeout $kRunSeconds /usr/bin/python3 -B -c '
import sys, qx742
with qx742.Stage(ctl=sys.argv[1]) as stage:
    stage.move_by("X", 100, pulses=True, wait=True)
    print(stage.last_reply["pulses"][0], stage.state())' "$root/usr/bin/qx742ctl" 2>"$work/python.err")
    [ "$answer" = "100 ready" ] ||
        fail "the packaged Python module answered \"$answer\": $(cat "$work/python.err")"
fi
echo "PASS"
exit 0
