#!/usr/bin/env bash
# Renders the wizard's four pages and its two message boxes offscreen (the
# tst_screenshots test writes them into the build tree) and copies the
# pictures to docs/screenshots, where the README shows them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kavro_install_deps
BUILD_DIR=${KAVRO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${KAVRO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target tst_screenshots
(cd "$BUILD_DIR" && ctest -R '^tst_screenshots$' --output-on-failure)
mkdir -p docs/screenshots
cp "$BUILD_DIR"/screenshots/*.png docs/screenshots/
ls -l docs/screenshots
