#!/usr/bin/env bash
# Runs the end-to-end test from a copy of the program folder on a fresh X
# display: the test uses the copy's servers, class list and album styles, as
# an installed program would, and leaves the build's folder alone.
#   EndToEnd.sh PROGRAM_FOLDER TEST_PROGRAM TESTDATA_FOLDER
set -euo pipefail
bin=$1
test=$2
data=$3
[ -d "$data/exif" ] || { echo "no shared test data at $data"; exit 77; }
command -v xvfb-run > /dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$bin" "$work/program"
cp "$test" "$work/program/"
mkdir -m 700 "$work/runtime"
# Qt's own file dialog, whatever desktop the machine has.
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=generic XDG_RUNTIME_DIR="$work/runtime" LUMETTA_TESTDATA="$data"
status=0
xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1280x1024x24 -nolisten tcp" "$work/program/$(basename "$test")" || status=$?
if [ "$status" -ne 0 ] && [ -s "$work/xvfb.log" ]; then
    echo "the X server said:"
    cat "$work/xvfb.log"
fi
exit "$status"
