#!/usr/bin/env bash
# Cross-builds the Win32 forms of the platform layer with mingw-w64 and runs
# their tests under Wine, in a build folder of their own
# (${KAVRO_WINDOWS_BUILD_DIR:-build-windows}, Wine's prefix inside it).
# Arguments go to ctest. Exits non-zero when anything fails, and leaves no
# Wine process running.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source scripts/deps.sh
kavro_install_windows_deps

BUILD_DIR=${KAVRO_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
export WINEPREFIX="$BUILD_DIR/wineprefix" WINEDEBUG=-all

# Whatever happens, stop the wineserver of this prefix and every Windows
# process it still runs.
stop_wine() {
    local wineserver=/usr/lib/wine/wineserver
    [ -x "$wineserver" ] || wineserver=wineserver
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
}
trap stop_wine EXIT

cmake -S tests/platform/windows -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${KAVRO_BUILD_TYPE:-RelWithDebInfo} \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/MingwW64Toolchain.cmake" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600 "$@"
