#!/bin/sh
# Runs one test program in a sandbox home made afresh for this run:
#   run-in-sandbox.sh SANDBOX PROGRAM [ARGUMENTS...]
# SANDBOX (the test's HOME, KAVRO_TEST_HOME) is emptied and laid out again,
# so nothing an earlier run left there (an installation, a registry entry,
# staged analytics, a lock file) decides this run. kavro_add_test registers
# every test through this script; the program replaces the shell, so CTest's
# time limit and signals reach it directly.
set -eu
sandbox=$1
shift
case "$sandbox" in
    /*.home) ;;
    *) echo "run-in-sandbox.sh: $sandbox is no test sandbox (an absolute path ending in .home)" >&2; exit 2 ;;
esac
if [ "${KAVRO_TEST_HOME:-}" != "$sandbox" ] || [ "${HOME:-}" != "$sandbox" ]; then
    echo "run-in-sandbox.sh: HOME and KAVRO_TEST_HOME must both be $sandbox" >&2
    exit 2
fi
# A test may leave read-only folders behind (an installation that ships them).
if [ -d "$sandbox" ]; then
    chmod -R u+rwx "$sandbox" 2>/dev/null || true
    rm -rf "$sandbox"
fi
mkdir -p "$sandbox/.config" "$sandbox/.cache" "$sandbox/.local/share" "$sandbox/tmp" "$sandbox/Desktop"
# The runtime folder must be private, or Qt refuses it.
mkdir -m 700 "$sandbox/runtime"
exec "$@"
