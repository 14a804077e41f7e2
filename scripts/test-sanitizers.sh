#!/usr/bin/env bash
# Builds the whole project and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (KAVRO_SANITIZE=address,undefined) in a build
# folder of its own (${KAVRO_SANITIZE_BUILD_DIR:-build-sanitize}) and runs the
# whole suite there. Any report fails the test it shows in. What is
# suppressed lies outside our code: see tests/sanitizers/ubsan.supp.
# Arguments go to ctest. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source scripts/deps.sh
kavro_install_deps

BUILD_DIR=${KAVRO_SANITIZE_BUILD_DIR:-build-sanitize}
# A debug build (assertions on) at -O1, as the sanitizers advise, with line
# tables only for the reports: -O2 -g takes three times as long to compile.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKAVRO_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

# verify_asan_link_order=0: the tests preload helper libraries (the setup
# driver, a resolver that never answers) into sanitized programs, so the
# sanitizer's runtime is not the first library of those processes.
# detect_leaks=0: what LeakSanitizer finds at exit is what Qt keeps for the
# life of the process (its network thread, the event dispatchers of ended
# threads, a request still in flight), and Debian's Qt has no frame
# pointers, so those reports cannot show which of our calls made them; a
# suppression by library would hide our own leaks made through the same
# calls. The suite looks for memory errors and undefined behaviour.
export ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/tests/sanitizers/ubsan.supp"
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 900 "$@"
