#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer) and runs each
# for a while with a seed corpus made from the test pictures.
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]     (default 60, all)
# Findings (crash-*, leak-*, timeout-*) are left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_bmp fuzz_pcx fuzz_picture fuzz_transfer fuzz_parameters fuzz_language fuzz_cleaning)

scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! [ -d /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev </dev/null
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMETTA_FUZZ=ON -DBUILD_TESTING=OFF -DLUMETTA_REGISTER_SERVERS=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# Seeds: the pictures of the test folders (and of ../shared/testdata when it
# is there), parameter texts, language files.
corpus=build-fuzz/corpus
rm -rf "$corpus"
mkdir -p "$corpus"/{bmp,pcx,picture,transfer,parameters,language,cleaning} build-fuzz/findings
pictures=$(find platform/imaging/tests/data shared/tests/data ../shared/testdata -type f 2>/dev/null \
           | grep -v -E '\.(md|tsv)$' || true)
for file in $pictures; do
    name=$(basename "$file")
    case "${name,,}" in
        *.bmp) cp "$file" "$corpus/bmp/$name"; (printf '\0\0\0\0'; cat "$file") > "$corpus/transfer/$name" ;;
        *.pcx) cp "$file" "$corpus/pcx/$name" ;;
    esac
    # The loader's first byte picks the extension; keep the files small.
    if [ "$(stat -c %s "$file")" -lt 400000 ]; then
        (printf '\0'; cat "$file") > "$corpus/picture/$name"
        # A JPEG once more with its decoding split at row 12.
        case "${name,,}" in
            *.jpg|*.jpeg) (printf '\x50'; cat "$file") > "$corpus/picture/split-$name" ;;
        esac
    fi
done
for file in data/*.lng engine/tests/*.lng; do cp "$file" "$corpus/language/"; done
printf '\0[SingleImage]\r\nResizeWidth=0x320\r\nCaption= a=b \r\nCaptionFont.Style=fsBold,fsItalic\r\n[MultiImage]\r\nJPEGQuality=-5\r\n' \
    > "$corpus/parameters/text"
printf '\6[SingleImage]\r\nResizeWidth=40\r\nResizeHeight=30\r\nNoiseLevel=6\r\nAddCaption=1\r\nCaption=\xc2\xa9 x\r\nCaptionPlacement=4\r\n' \
    > "$corpus/cleaning/text"
printf '\3[SingleImage]\r\nUseResizeWidth=0\r\nFrameWidth=-3\r\nOuterBorderWidth=0\r\nInnerBorderWidth=7\r\n' \
    > "$corpus/cleaning/frame"

declare -A seeds=([fuzz_bmp]=bmp [fuzz_pcx]=pcx [fuzz_picture]=picture [fuzz_transfer]=transfer
                  [fuzz_parameters]=parameters [fuzz_language]=language [fuzz_cleaning]=cleaning)
status=0
for target in "${targets[@]}"; do
    echo "== $target, $seconds s"
    build-fuzz/fuzz/"$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/findings/"$target"- "$corpus/${seeds[$target]}" 2>&1 | tail -12 || status=1
done
exit $status
