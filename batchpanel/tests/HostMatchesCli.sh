#!/usr/bin/env bash
# The batch panel, run from its test host, writes the same files as
# lumetta-cli batch with the same settings: three photos with an album.
#   HostMatchesCli.sh PROGRAM_FOLDER TESTDATA_FOLDER
set -euo pipefail
bin=$1
photos=$2/exif
[ -d "$photos" ] || { echo "no shared test data at $photos"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cli" "$work/host"
files=("$photos/Canon_40D.jpg" "$photos/Kodak_CX7530.jpg" "$photos/HP_PhotoSmart_735.jpg")
printf '[SingleImage]\r\nResizeWidth=1024\r\nAddCaption=1\r\nCaption={F}\r\n[MultiImage]\r\nCreateAlbum=1\r\nAlbumTitle=Three photos\r\nAlbumStyle=1\r\nIncludePictureInfo=1\r\nDestination=1\r\nDestinationPath=%s/\r\nImageFormat=1\r\nJPEGQuality=85\r\n' \
    "$work/host" > "$work/settings.ini"
# AlbumStyle 1 is the second style by name: Default.
"$bin/lumetta-cli" batch "${files[@]}" --settings "$work/settings.ini" --dest "$work/cli" --format jpeg \
    --album --style Default --title "Three photos" --info > /dev/null
adds=()
for f in "${files[@]}"; do adds+=(--add "$f"); done
QT_QPA_PLATFORM=offscreen "$bin/batchery-testhost" "$work/settings.ini" "${adds[@]}" --enhance --quit --answer-boxes \
    > "$work/host.txt" 2>&1
grep -q "^run: done" "$work/host.txt" || { cat "$work/host.txt"; exit 1; }
grep -q "PhotoAlbum has been created" "$work/host.txt" || { cat "$work/host.txt"; exit 1; }
diff -r "$work/cli" "$work/host"
count=$(find "$work/host" -type f | wc -l)
[ "$count" -ge 7 ] || { echo "only $count files written"; exit 1; }
echo "identical: $count files"
