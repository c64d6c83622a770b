#!/usr/bin/env bash
# Installs the packages, builds Lumetta and runs every test: once in the
# ordinary build, once under AddressSanitizer + UndefinedBehaviorSanitizer.
#   scripts/test.sh            both suites
#   scripts/test.sh --quick    the ordinary build only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== ordinary build (warnings are errors)"
scripts/build.sh build -DLUMETTA_WERROR=ON
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 600

if [ "${1:-}" != "--quick" ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    scripts/build.sh build-asan -DLUMETTA_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --timeout 1200
fi
