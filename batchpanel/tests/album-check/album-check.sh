#!/usr/bin/env bash
# Builds an album of twelve camera photos in every shipped style, with and
# without the camera data, and checks it
# in headless Chromium: every picture loads and every link names a file, the
# thumbnails are reached by Tab and are twice their shown size, no box is left
# empty, and the viewer follows the arrow keys, Home, End and Esc. tidy checks
# the HTML. Screenshots at 1280x900 and 390x844 (and dark, and with the viewer
# open) are left in the work folder for a person to look at.
#
#   album-check.sh LUMETTA_CLI TEMPLATES PHOTOS HARNESS WORK
#
# The albums are made by lumetta-cli batch --album (TEMPLATES is the program
# folder's Templates, which it uses), so the pictures are enhanced ones.
# Exits 77 (skipped) when Chromium, tidy or the photos are not there.
set -uo pipefail
cli=$1 templates=$2 photos=$3 harness=$4 work=$5

photo_names=(
    Canon_EOS_7D.jpg Canon_EOS_REBEL_T3i.jpg Kodak_PIXPRO_FZ201.jpg Nikon_D5000.jpg
    Olympus_PEN_E-P3.jpg HP_PhotoSmart_735.jpg Nikon_D1X.jpg Pentax_Optio_S4i.jpg
    Canon_PowerShot_S330.jpg Ricoh_DC-3Z_low_res.jpg Olympus_C4040Z.jpg Sony_Cybershot_3.jpg
)
source "$(dirname "$0")/../../../scripts/lib/headless-browser.sh"
require_tools chromium tidy
for name in "${photo_names[@]}"; do
    if [ ! -f "$photos/$name" ]; then
        echo "test photo $photos/$name is missing: skipped"
        exit 77
    fi
done

mkdir -p "$work"
work=$(cd "$work" && pwd)

status=0
fail() {
    echo "FAIL ($style): $*"
    status=1
}

# check STYLE ALBUM INFO: makes the album and runs tidy and the browser check.
check() {
    local style=$1 album=$2 info=$3
    rm -rf "$album"
    mkdir -p "$album"
    local pictures=() name
    for name in "${photo_names[@]}"; do
        pictures+=("$photos/$name")
    done
    local options=(--dest "$album" --album --style "$style" --title "Holiday 2026 & friends" --jobs 2)
    [ "$info" = 1 ] && options+=(--info)
    if ! page=$(timeout -k 5 300 "$cli" batch "${pictures[@]}" "${options[@]}" | tail -n 1) || [ ! -f "$page" ]; then
        fail "the album could not be made"
        return
    fi

    tidy -q -e "$page" >"$album/tidy.txt" 2>&1
    if [ $? -ge 2 ]; then
        fail "tidy reports errors: $(cat "$album/tidy.txt")"
    elif [ -s "$album/tidy.txt" ]; then
        echo "tidy warnings ($style): $(cat "$album/tidy.txt")"
    fi

    cp "$harness" "$album/harness.html"
    harness_url="file://${album// /%20}/harness.html?count=${#pictures[@]}"
    browser --allow-file-access-from-files --virtual-time-budget=20000 --dump-dom "$harness_url" \
        >"$album/harness-dom.html"
    local result
    result=$(grep -o '<pre id="result">ALBUM-CHECK: [^<]*' "$album/harness-dom.html" | sed 's/^<pre id="result">//')
    echo "$style (info $info): ${result:-no result from the browser}"
    case "$result" in
    "ALBUM-CHECK: PASS"*) ;;
    *) fail "the browser check did not pass" ;;
    esac
}

shots="$work/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
for style_folder in "$templates"/*/; do
    style=$(basename "$style_folder")

    check "$style" "$work/$style (no info)" 0
    browser --window-size=1280,900 --virtual-time-budget=5000 --screenshot="$shots/$style-1280-no-info.png" "$page" \
        >/dev/null

    check "$style" "$work/$style" 1
    browser --window-size=1280,900 --virtual-time-budget=5000 --screenshot="$shots/$style-1280.png" "$page" >/dev/null
    browser --window-size=390,844 --virtual-time-budget=5000 --screenshot="$shots/$style-390.png" "$page" >/dev/null
    browser --window-size=1280,900 --virtual-time-budget=5000 --force-dark-mode \
        --screenshot="$shots/$style-1280-dark.png" "$page" >/dev/null
    browser --window-size=1280,900 --allow-file-access-from-files --virtual-time-budget=20000 \
        --screenshot="$shots/$style-viewer.png" "$harness_url" >/dev/null
    for shot in 1280-no-info 1280 390 1280-dark viewer; do
        [ -s "$shots/$style-$shot.png" ] || fail "no screenshot $style-$shot.png"
    done
done
[ "$status" -eq 0 ] && echo "screenshots in $shots"
exit "$status"
