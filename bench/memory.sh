#!/usr/bin/env bash
# Peak memory of `lumetta-cli enhance` with the default settings, per megapixel
# of the picture: camera-like JPEGs of several sizes, each enhanced once under
# /usr/bin/time (maximum resident set size), and a straight line through them.
#   bench/memory.sh [MEGAPIXELS...]      (default 4 12 24)
# Uses ./build (scripts/build.sh build) and works in build/bench-memory.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in /usr/bin/python3:python3 /usr/bin/time:time; do
    if [ ! -x "${tool%%:*}" ]; then
        sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${tool##*:}" </dev/null
    fi
done
[ -x build/bin/lumetta-cli ] || scripts/build.sh build
cli=build/bin/lumetta-cli
work=build/bench-memory
rm -rf "$work"
mkdir -p "$work"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4 12 24)
off="--set UseResizeWidth=0 --set UseResizeHeight=0 --set UseAutoRotate=0 --set UseLevelAdjustment=0
     --set ApplyVignette=0 --set BoostSaturation=0 --set ApplySharpen=0 --set RemoveNoise=0
     --set RevealShadows=0 --set AddFrame=0"
results=""
for mp in "${sizes[@]}"; do
    # A 3:2 picture of smooth ramps and fine texture, saved as a JPEG by the
    # program itself with every step off.
    python3 - "$work/p$mp.bmp" "$mp" <<'PY'
import math, struct, sys
path, mp = sys.argv[1], float(sys.argv[2])
h = int(math.sqrt(mp * 1e6 / 1.5)); w = int(h * 1.5)
stride = (w * 3 + 3) & ~3
base = bytes(((x * 255) // w) for x in range(w))
with open(path, 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 54 + stride * h, 0, 0, 54))
    f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
    pad = b'\0' * (stride - w * 3)
    for y in range(h):
        g = (y * 255) // h
        t = bytes(((v + ((x * 7 + y * 13) & 31)) & 255) for x, v in enumerate(base[:64]))
        row = bytearray(w * 3)
        row[0::3] = base
        row[1::3] = bytes([g]) * w
        row[2::3] = (t * (w // 64 + 1))[:w]
        f.write(bytes(row) + pad)
PY
    $cli enhance "$work/p$mp.bmp" "$work/p$mp.jpg" $off
    rm "$work/p$mp.bmp"
    kb=$(/usr/bin/time -f %M $cli enhance "$work/p$mp.jpg" "$work/out$mp.jpg" 2>&1 >/dev/null | tail -1)
    pixels=$(python3 -c "import math; h=int(math.sqrt($mp*1e6/1.5)); print(h*int(h*1.5))")
    echo "$mp MP ($pixels pixels): peak $((kb / 1024)) MB"
    results="$results $pixels:$kb"
done
python3 - $results <<'PY'
import sys
points = [(int(p) / 1e6, int(k) / 1024) for p, k in (a.split(':') for a in sys.argv[1:])]
n = len(points)
mx = sum(p for p, _ in points) / n; my = sum(m for _, m in points) / n
slope = sum((p - mx) * (m - my) for p, m in points) / max(1e-9, sum((p - mx) ** 2 for p, _ in points))
print(f"peak memory: about {slope:.1f} MB per megapixel plus {my - slope * mx:.0f} MB")
PY
