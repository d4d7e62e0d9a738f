#!/bin/sh
# Draws the application icon and the maker's word mark, and derives the bundle icons.
# Needs ImageMagick's convert and python3. Run from anywhere; writes into the repository.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
assets="$root/ui/assets"
icons="$root/icons"
mkdir -p "$assets" "$icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# -strip drops the time stamps, so the same drawing gives the same bytes.
png() { convert "$@" -strip "PNG32:$out"; }

# 512 x 512: white rounded square inset by 36 px; a coral node at the left joined by two
# dark bars to a teal node above right and an amber node below right.
out="$assets/app-icon.png" png -size 512x512 xc:none \
  -fill '#ffffff' -draw 'roundrectangle 36,36 475,475 96,96' \
  -stroke '#3c4249' -strokewidth 26 -fill none \
  -draw 'line 170,256 352,168' -draw 'line 170,256 352,344' \
  -stroke none \
  -fill '#ee665c' -draw 'circle 170,256 170,184' \
  -fill '#3d9c8a' -draw 'circle 352,168 352,116' \
  -fill '#e0a43b' -draw 'circle 352,344 352,292'

# 110 x 61: the word mark, with a short coral rule under its first letters.
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')
out="$assets/korvel-software-logo.png" png -size 110x61 xc:none \
  -font "$font" -pointsize 27 -fill '#24282e' -gravity center -annotate +0-4 'Korvel' \
  -gravity northwest -fill '#ee665c' -draw 'roundrectangle 9,45 41,49 2,2'

master="$assets/app-icon.png"
for size in 32 128; do
  out="$icons/${size}x${size}.png" png "$master" -filter Lanczos -resize ${size}x${size}
done
out="$icons/128x128@2x.png" png "$master" -filter Lanczos -resize 256x256

# The desktop's icon theme (documents and the application folder) takes PNGs per size.
mkdir -p "$icons/hicolor"
for size in 16 24 32 48 64 128 256; do
  out="$icons/hicolor/${size}x${size}.png" png "$master" -filter Lanczos -resize ${size}x${size}
done

for size in 16 32 128 256 512; do
  out="$work/$size.png" png "$master" -filter Lanczos -resize ${size}x${size}
done
convert "$work/256.png" "$work/128.png" "$work/32.png" "$work/16.png" \
  -define png:exclude-chunks=date,time "$icons/icon.ico"

# The .icns container: 'icns', total length, then one PNG entry per size (type, length, data).
python3 - "$work" "$icons/icon.icns" <<'PY'
import struct, sys
work, target = sys.argv[1], sys.argv[2]
entries = b""
for kind, size in ((b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)):
    with open(f"{work}/{size}.png", "rb") as f:
        data = f.read()
    entries += kind + struct.pack(">I", len(data) + 8) + data
with open(target, "wb") as f:
    f.write(b"icns" + struct.pack(">I", len(entries) + 8) + entries)
PY
