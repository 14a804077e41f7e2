#!/usr/bin/env bash
# Installs what is missing, builds, and runs the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
BUILD_DIR=${KAVRO_BUILD_DIR:-build}
exec "$BUILD_DIR/app/kavro-setup" --mode=install "$@"
