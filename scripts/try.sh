#!/usr/bin/env bash
# Installs the packages, builds Lumetta and enhances a sample picture with the
# default settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
sample=${1:-platform/imaging/tests/data/g_rgb24.bmp}
result=build/enhanced-$(basename "${sample%.*}").bmp
echo
echo "Enhancing $sample ..."
status=0
build/bin/lumetta-cli enhance "$sample" "$result" || status=$?
echo
echo "The result is $(pwd)/$result (exit code $status); the engine's log is $(pwd)/build/bin/lumetta-cli.log."
