#!/usr/bin/env bash
# Takes a screenshot of the picture view demo showing a picture at fit with a
# selection, and checks that the picture is there: a photo has thousands of
# colours, an empty or black screen one or two.
#   check-screenshot.sh SCREENSHOT_SCRIPT DEMO PICTURE OUT.png
set -euo pipefail
screenshot=$1 demo=$2 picture=$3 out=$4
"$screenshot" "$out" --size 1024x768 --title "Picture view" -- "$demo" "$picture" --fit --select 300,200,1100,800
colours=$(identify -format '%k' "$out")
echo "check-screenshot.sh: $out has $colours colours"
if [ "$colours" -lt 1000 ]; then
    echo "check-screenshot.sh: the screenshot looks blank" >&2
    exit 1
fi
