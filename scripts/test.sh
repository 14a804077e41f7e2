#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the
# native suite, then the Windows suite under Wine (test-windows.sh).
# Arguments go to the native suite's ctest. Exits non-zero when anything
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
status=0
(cd "${KAVRO_BUILD_DIR:-build}" && ctest --output-on-failure --timeout 600 "$@") || status=$?
scripts/test-windows.sh || status=$?
exit "$status"
