#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the
# native suite, then the Windows suite under Wine (test-windows.sh), then the
# sanitizer suite (test-sanitizers.sh). Arguments go to the ctest of the
# native and the sanitizer suites. The tests share nothing, so two run at a
# time. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
status=0
(cd "${KAVRO_BUILD_DIR:-build}" && ctest -j2 --output-on-failure --timeout 600 "$@") || status=$?
scripts/test-windows.sh || status=$?
scripts/test-sanitizers.sh -j2 "$@" || status=$?
exit "$status"
