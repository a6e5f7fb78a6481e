#!/usr/bin/env bash
# Draws the program's pictures with ImageMagick. Run from the project root; the results are
# committed under src/platform/ui/images/ so that a build needs no ImageMagick.
set -euo pipefail
out=src/platform/ui/images
mkdir -p "$out"

# The application icon: a blue crystal (a faceted diamond) on a 64-unit grid, drawn at a scale
# that gives every size at least its own resolution and then resized: 16 and 32 pixels for the
# windows, 48 to 256 for the desktop's menu (installed only, so they stay out of the program).
crystal() { # size file
    local s=$1 f=$2 k=1
    while [ $((64 * k)) -lt "$s" ]; do k=$((k * 2)); done
    local d="scale $k,$k"
    convert -size $((64 * k))x$((64 * k)) xc:none \
        -fill '#0b3d91' -draw "$d polygon 32,2 60,24 32,62 4,24" \
        -fill '#2f6fd6' -draw "$d polygon 32,2 44,24 32,62 20,24" \
        -fill '#7fb2ff' -draw "$d polygon 32,2 20,24 4,24" \
        -fill '#a9ccff' -draw "$d polygon 32,2 44,24 60,24" \
        -fill '#1c56b8' -draw "$d polygon 4,24 20,24 32,62" \
        -fill '#dbe9ff' -draw "$d polygon 28,8 32,4 36,8 32,20" \
        -stroke '#06214f' -strokewidth 2 -fill none -draw "$d polygon 32,2 60,24 32,62 4,24" \
        -resize "${s}x${s}" -define png:exclude-chunk=date,time "PNG32:$f"
}
crystal 32 "$out/crystal32.png"
crystal 16 "$out/crystal16.png"
mkdir -p assets/icons
for size in 48 64 128 256; do
    crystal "$size" "assets/icons/crystal$size.png"
done
# The Windows programs' icon, for Explorer, the Start menu and the installer.
mkdir -p assets/windows
convert "$out/crystal16.png" "$out/crystal32.png" assets/icons/crystal48.png \
    assets/icons/crystal256.png assets/windows/bravik2000.ico

# The main window's picture: a 320 x 240 pencil drawing of a parcel being cut into parts. The
# window shows only its top 233 rows, so nothing but paper lies below row 230.
convert -size 320x240 xc:'#fbfaf6' \
    -stroke '#555555' -strokewidth 1.5 -fill none \
    -draw "polygon 40,90 120,60 200,90 120,120" \
    -draw "line 40,90 40,170" -draw "line 120,120 120,200" -draw "line 200,90 200,170" \
    -draw "line 40,170 120,200" -draw "line 120,200 200,170" \
    -draw "line 80,75 160,105" -draw "line 160,105 160,185" \
    -stroke '#888888' -strokewidth 1 \
    -draw "line 215,95 300,95" -draw "line 215,120 300,120" -draw "line 215,145 300,145" \
    -draw "rectangle 230,155 255,178" -draw "rectangle 262,155 287,178" \
    -draw "rectangle 230,184 255,207" -draw "rectangle 262,184 287,207" \
    -stroke '#444444' -strokewidth 2 \
    -draw "line 250,30 300,75" -draw "line 245,36 295,81" -draw "line 300,75 306,88" \
    -draw "line 295,81 306,88" \
    -stroke none -fill '#777777' -font DejaVu-Sans -pointsize 14 \
    -draw "text 30,30 'one file'" -draw "text 222,224 'many parts'" \
    -spread 0.4 -blur 0x0.4 -quality 88 "$out/main.jpg"

# The help and About windows' icon: a red question mark on a white disc, at 32 x 32 and 16 x 16.
question() { # size file
    local s=$1 f=$2
    convert -size 64x64 xc:none \
        -fill white -stroke '#8a8a8a' -strokewidth 2 -draw "circle 32,32 32,3" \
        -stroke none -fill '#d01818' -font DejaVu-Sans-Bold -pointsize 50 \
        -gravity center -annotate +0+2 '?' \
        -resize "${s}x${s}" -define png:exclude-chunk=date,time "PNG32:$f"
}
question 32 "$out/question32.png"
question 16 "$out/question16.png"

# The About window's picture: 150 x 143 on black, a glowing file falling apart into numbered parts.
convert -size 150x143 xc:black \
    -fill none -stroke '#1d3b6e' -strokewidth 1 \
    -draw "circle 75,70 75,8" -draw "circle 75,70 75,22" \
    -stroke '#3f8cff' -strokewidth 2 -fill '#0c1f44' \
    -draw "polygon 45,30 85,30 100,45 100,95 45,95" \
    -fill '#3f8cff' -draw "polygon 85,30 85,45 100,45" \
    -stroke '#7fb2ff' -strokewidth 1 \
    -draw "line 53,50 90,50" -draw "line 53,60 90,60" -draw "line 53,70 84,70" \
    -stroke '#ffcc33' -strokewidth 2 -fill none -draw "line 40,104 110,104" \
    -stroke '#ff9922' -fill '#1a0f00' \
    -draw "rectangle 28,112 54,134" -draw "rectangle 62,112 88,134" -draw "rectangle 96,112 122,134" \
    -stroke none -fill '#ffd966' -font DejaVu-Sans-Bold -pointsize 13 \
    -draw "text 37,128 '1'" -draw "text 71,128 '2'" -draw "text 105,128 '3'" \
    -fill white -draw "point 14,18" -draw "point 131,12" -draw "point 138,60" -draw "point 9,77" \
    -draw "point 122,95" -draw "point 25,40" -draw "point 112,24" \
    -define png:exclude-chunk=date,time "PNG24:$out/about.png"
