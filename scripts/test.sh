#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd "${KAVRO_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 600 "$@"
