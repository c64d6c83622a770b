#!/usr/bin/env bash
# Installs the packages, builds Lumetta and shows what the build holds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
echo
echo "Lumetta is built in $(pwd)/build/bin:"
ls build/bin
