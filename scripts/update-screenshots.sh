#!/usr/bin/env bash
# Renders the wizard's four pages, the window with the failure box over it
# and its two message boxes offscreen, with the application font the program
# sets (the tst_screenshots test writes them into the build tree), and copies
# the pictures to docs/screenshots, where the README shows them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target tst_screenshots
BUILD_DIR=${KAVRO_BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest -R '^tst_screenshots$' --output-on-failure)
mkdir -p docs/screenshots
cp "$BUILD_DIR"/screenshots/*.png docs/screenshots/
ls -l docs/screenshots
