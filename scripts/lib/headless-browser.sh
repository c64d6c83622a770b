# Sourced by the tests that look at pages in a browser (the album check, the
# help check). require_tools skips the test (exit 77) when a tool is missing;
# browser runs headless Chromium once, in a private profile that is removed
# when the test ends, and never waits longer than a minute.

require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is not installed: skipped"
            exit 77
        fi
    done
}

browser_profile=$(mktemp -d)
trap 'rm -rf "$browser_profile"' EXIT

browser() {
    timeout -k 5 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --mute-audio \
        --no-first-run --run-all-compositor-stages-before-draw --user-data-dir="$browser_profile" "$@" 2>/dev/null
}
