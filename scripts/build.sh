#!/usr/bin/env bash
# Installs what is missing and builds the project into ${KAVRO_BUILD_DIR:-build}.
# Arguments go to cmake --build (e.g. --target NAME to build one target).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kavro_install_deps
BUILD_DIR=${KAVRO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${KAVRO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" "$@"
