#!/usr/bin/env bash
# Installs the packages, builds Lumetta and enhances a sample photo with the
# default settings (or the picture given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
sample=${1:-data/samples/landscape.jpg}
result=build/enhanced-$(basename "${sample%.*}").jpg
echo
echo "Enhancing $sample ..."
status=0
build/bin/lumetta-cli enhance "$sample" "$result" || status=$?
echo
if [ $status -eq 0 ]; then
    echo "The enhanced picture is $(pwd)/$result"
else
    echo "lumetta-cli ended with exit code $status; see above and $(pwd)/build/bin/lumetta-cli.log"
fi
exit $status
