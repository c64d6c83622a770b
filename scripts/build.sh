#!/usr/bin/env bash
# Configures and builds Lumetta into ./build (or the folder given as $1).
# The program folder, ready to run, is <build>/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
