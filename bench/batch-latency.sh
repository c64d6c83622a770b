#!/usr/bin/env bash
# The batch panel keeps the windows alive during a batch: batchery-testhost
# runs a batch of 8 pictures of 24 megapixels (JPEG) and reports the longest
# pause of its event loop (the latency probe), which should stay under 100 ms.
#   bench/batch-latency.sh [BUILD_FOLDER] [RUNS]
# Needs xvfb-run and ImageMagick's convert (scripts/install-deps.sh) and the
# shared test photos beside the clone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
photo=../shared/testdata/exif/Canon_40D.jpg
[ -f "$photo" ] || { echo "batch-latency.sh: no shared test photo at $photo" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
convert "$photo" -resize '6000x4000!' -quality 90 "$work/in/p1.jpg"
for i in 2 3 4 5 6 7 8; do cp "$work/in/p1.jpg" "$work/in/p$i.jpg"; done
printf '[MultiImage]\r\nDestination=1\r\nDestinationPath=%s/\r\nImageFormat=1\r\nJPEGQuality=85\r\n' "$work/out" \
    > "$work/settings.ini"
for run in $(seq "$runs"); do
    rm -f "$work/out"/*
    start=$(date +%s.%N)
    xvfb-run -a "$build/bin/batchery-testhost" "$work/settings.ini" --add "$work/in" --enhance --quit \
        --answer-boxes --probe 2>/dev/null | grep "longest event loop pause" | sed "s/^/run $run: /"
    end=$(date +%s.%N)
    echo "run $run: $(ls "$work/out" | wc -l) pictures written in $(awk "BEGIN{printf \"%.1f\", $end - $start}") s"
done
