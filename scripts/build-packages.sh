# Sourced by the scripts: the Debian packages the build needs, and an installer of those missing.
# Usage: ensure_packages "${build_packages[@]}" [more packages]...
build_packages=(build-essential cmake ninja-build qt6-base-dev qt6-serialport-dev qt6-translations-l10n libzip-dev python3-openpyxl
    fonts-ipafont-gothic xvfb xauth dpkg-dev file desktop-file-utils)

ensure_packages() {
    local missing=() p sudo=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}
