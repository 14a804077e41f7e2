#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, test and demo.
# Sourced by every script that builds or runs the project (build.sh and
# through it test.sh and demo.sh, test-windows.sh, test-sanitizers.sh, the
# benchmark scripts); installs only what is missing.
set -euo pipefail

KAVRO_PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6opengl6-dev
    libgl-dev libvulkan-dev
    libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev
    p7zip-full nginx-light curl aria2 time openssl ca-certificates
    fonts-dejavu-core fonts-wqy-microhei xauth xvfb ccache desktop-file-utils
)

# The cross build of the Windows forms and Wine to run its tests
# (test-windows.sh). Debian 12's wine runs 64-bit programs with wine64.
KAVRO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 googletest)

kavro_install_deps() {
    kavro_install_packages "${KAVRO_PACKAGES[@]}"
}

kavro_install_windows_deps() {
    kavro_install_packages "${KAVRO_WINDOWS_PACKAGES[@]}"
}

kavro_install_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
