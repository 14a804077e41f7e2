#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, test and demo.
# Sourced by test.sh and demo.sh; installs only what is missing.
set -euo pipefail

KAVRO_PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6opengl6-dev
    libgl-dev libvulkan-dev
    libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev
    p7zip-full nginx-light curl aria2 time openssl ca-certificates
    fonts-dejavu-core fonts-wqy-microhei xauth xvfb ccache
)

kavro_install_deps() {
    local missing=()
    for pkg in "${KAVRO_PACKAGES[@]}"; do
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
