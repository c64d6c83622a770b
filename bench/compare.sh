#!/usr/bin/env bash
# Times Lumetta against the tools a user would otherwise script (ImageMagick,
# libvips) on camera-sized JPEGs, and prints medians and ratios.
#   bench/compare.sh [RUNS]        (default 5 paired runs per comparison)
# Installs what it needs, builds into ./build, and works in build/bench-work.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
missing=()
for tool in /usr/bin/convert:imagemagick /usr/bin/vips:libvips-tools /usr/bin/python3:python3 /usr/bin/time:time; do
    [ -x "${tool%%:*}" ] || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
scripts/build.sh build
exec python3 bench/compare.py "${1:-5}"
