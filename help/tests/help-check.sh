#!/usr/bin/env bash
# Checks the help pages of the program folder: tidy finds no errors in any
# page, and in headless Chromium every page, light and dark, at 320 and 1280
# pixels wide, takes its style sheet, stays inside the window and keeps its
# text readable on its background (contrast of 4.5 or more). Screenshots of a
# few pages (wide, narrow, dark, a command's target) are left in
# WORK/screenshots for a person to look at.
#
#   help-check.sh HELP HARNESS WORK
#
# Exits 77 (skipped) when Chromium or tidy is not there.
set -uo pipefail
help=$1 harness=$2 work=$3

source "$(dirname "$0")/../../scripts/lib/headless-browser.sh"
require_tools chromium tidy
if [ ! -f "$help/index.html" ]; then
    echo "FAIL: no $help/index.html"
    exit 1
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# tidy: exit status 2 means errors, 1 warnings only.
pages=()
while IFS= read -r page; do
    pages+=("$page")
done < <(cd "$help" && find . -name '*.html' | sed 's|^\./||' | sort)
for page in "${pages[@]}"; do
    report=$(tidy -q -e "$help/$page" 2>&1)
    code=$?
    if [ "$code" -ge 2 ]; then
        fail "tidy reports errors in $page: $report"
    elif [ -n "$report" ]; then
        echo "tidy warnings in $page: $report"
    fi
done

# The browser reads the pages from a copy with the harness beside them.
site="$work/site"
rm -rf "$site"
mkdir -p "$site"
cp -R "$help/." "$site/"
cp "$harness" "$site/help-check.html"
list=$(IFS=,; echo "${pages[*]}")
for scheme in light dark; do
    options=()
    [ "$scheme" = dark ] && options+=(--force-dark-mode)
    result=$(browser "${options[@]}" --allow-file-access-from-files --virtual-time-budget=30000 --dump-dom \
        "file://${site// /%20}/help-check.html?scheme=$scheme&pages=$list" |
        grep -o '<pre id="result">HELP-CHECK: [^<]*' | sed 's/^<pre id="result">//')
    echo "$scheme: ${result:-no result from the browser}"
    case "$result" in
    "HELP-CHECK: PASS"*) ;;
    *) fail "the browser check ($scheme) did not pass" ;;
    esac
done

shots="$work/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
# shoot NAME WIDTH,HEIGHT PAGE [browser options]. Headless Chromium paints
# nothing for a page opened at an #anchor, so such a page is shown in a frame
# that fills the window.
shoot() {
    local name=$1 size=$2 url=$3
    shift 3
    if [[ $url == *#* ]]; then
        printf '%s\n' '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Frame</title>' \
            '<style>html, body, iframe { margin: 0; border: 0; width: 100%; height: 100%; display: block; }</style>' \
            "</head><body><iframe src=\"$url\" title=\"Page\"></iframe></body></html>" >"$site/frame-$name.html"
        url="frame-$name.html"
    fi
    browser "$@" --window-size="$size" --virtual-time-budget=3000 --screenshot="$shots/$name.png" \
        "file://${site// /%20}/$url" >/dev/null
    [ -s "$shots/$name.png" ] || fail "no screenshot $name.png"
}
shoot index-1280 1280,900 index.html
shoot index-1280-dark 1280,900 index.html --force-dark-mode
shoot index-390 390,844 index.html
shoot file-menu-save-1280 1280,900 'file-menu.html#acFileSave'
shoot adjustments-390-dark 390,844 adjustments.html --force-dark-mode
shoot cli-390 390,844 cli.html
shoot batch-1280-dark 1280,900 batch.html --force-dark-mode
[ "$status" -eq 0 ] && echo "screenshots in $shots"
exit "$status"
