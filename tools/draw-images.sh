#!/bin/sh
# Draws the agent's images (icons, buttons, page artwork) with ImageMagick and
# writes them under resources/images/. The PNGs are committed, so the build does
# not need this script; run it again after changing a drawing:
#     tools/draw-images.sh
# Every drawing is made on a 256-unit grid (or the image's own size for wide
# artwork) and scaled down, which keeps the edges smooth at small sizes.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/images"
mkdir -p "$out/lumeo" "$out/icons"

BLUE='#1E6FD9'
DARK='#0B3D91'
LIGHT='#E8F1FC'
GREEN='#2EAD5B'
GREY='#8A939E'
RED='#D64545'
AMBER='#E8A317'
FONT=DejaVu-Sans-Bold

# The cloud every icon of the agent carries, on the 256 grid.
CLOUD="roundrectangle 36,128 220,196 34,34 circle 92,136 92,84 circle 148,112 148,46 circle 194,150 194,108"

# square NAME SIZE BACKGROUND DRAW...: a drawing on a transparent 256 grid, scaled to SIZE.
square() {
    name=$1 size=$2 bg=$3
    shift 3
    convert -size 256x256 "xc:$bg" "$@" -resize "${size}x${size}" -strip "PNG32:$out/$name"
}

# The application icon: white cloud on a blue tile.
app_icon() {
    square "$1" "$2" none \
        -fill "$BLUE" -draw "roundrectangle 8,8 248,248 48,48" \
        -fill "$DARK" -draw "roundrectangle 8,200 248,248 48,48" \
        -fill "$BLUE" -draw "rectangle 8,150 248,210" \
        -fill white -draw "$CLOUD"
}

app_icon korvel_cloud_icon.png 256
for s in 16 22 24 32 48 64 128 256; do
    app_icon "icons/korvel-orvix-$s.png" "$s"
done
app_icon MainIcon.png 64
app_icon korvel_about_icon.png 48

# Tray states: a signed-in account's cloud in blue with a green check dot,
# a signed-out one in grey.
square connected.png 32 none \
    -fill "$BLUE" -draw "$CLOUD" \
    -fill white -draw "circle 196,190 196,140" -fill "$GREEN" -draw "circle 196,190 196,150"
square disconnected.png 32 none \
    -fill "$GREY" -draw "$CLOUD" \
    -fill white -draw "circle 196,190 196,140" -fill "$GREY" -draw "circle 196,190 196,150" \
    -stroke white -strokewidth 12 -draw "line 176,190 216,190"

# Menu icons: a folder and a generic application tile.
square folder_icon.png 32 none \
    -fill "$AMBER" -draw "roundrectangle 20,52 116,100 14,14" \
    -fill '#F5B93A' -draw "roundrectangle 20,76 236,212 18,18"
square default_app_icon.png 32 none \
    -fill "$BLUE" -draw "roundrectangle 24,24 232,232 36,36" \
    -fill white -draw "roundrectangle 64,64 116,116 8,8 roundrectangle 140,64 192,116 8,8 roundrectangle 64,140 116,192 8,8 roundrectangle 140,140 192,192 8,8"

# About dialog: the logo banner and the close cross.
convert -size 600x120 xc:none \
    -fill "$BLUE" -draw "roundrectangle 0,0 599,119 16,16" \
    -fill white -draw "roundrectangle 24,58 112,92 17,17 circle 52,62 52,36 circle 80,50 80,18 circle 102,68 102,48" \
    -font "$FONT" -pointsize 40 -fill white -annotate +140+76 'Korvel Orvix' \
    -resize 300x60 -strip "PNG32:$out/about_logo.png"
square about_exit.png 16 none \
    -stroke white -strokewidth 32 -draw "stroke-linecap round line 56,56 200,200 line 200,56 56,200"

# Page artwork: the connection-warning page and its buttons.
convert -size 256x256 "xc:$LIGHT" \
    -fill '#D3E3F8' -draw "circle 40,220 40,120 circle 210,40 210,-40 circle 230,230 230,190" \
    -strip "PNG32:$out/background_error.png"
convert -size 440x120 xc:none \
    -fill "$BLUE" -draw "roundrectangle 4,10 116,110 24,24" \
    -fill white -draw "roundrectangle 20,62 100,92 15,15 circle 46,66 46,44 circle 70,56 70,28 circle 90,72 90,54" \
    -font "$FONT" -pointsize 44 -fill "$DARK" -annotate +136+78 'Korvel Orvix' \
    -resize 220x60 -strip "PNG32:$out/logo-do.png"
square icon-for-no-internet.png 96 none \
    -fill "$GREY" -draw "$CLOUD" \
    -stroke "$RED" -strokewidth 20 -draw "stroke-linecap round line 60,60 196,212"
convert -size 240x64 xc:none -fill "$BLUE" -draw "roundrectangle 0,0 239,63 14,14" \
    -resize 120x32 -strip "PNG32:$out/button-normal.png"
convert -size 240x64 xc:none -fill "$DARK" -draw "roundrectangle 0,0 239,63 14,14" \
    -resize 120x32 -strip "PNG32:$out/button-pressed.png"

# The sign-on builder's artwork.
L="$out/lumeo"
square lumeo/close.png 16 none \
    -stroke "$DARK" -strokewidth 32 -draw "stroke-linecap round line 56,56 200,200 line 200,56 56,200"
square lumeo/lumeo.png 48 none \
    -fill "$DARK" -draw "roundrectangle 8,8 248,248 48,48" \
    -fill white -draw "polygon 128,36 150,104 220,104 164,146 186,216 128,174 70,216 92,146 36,104 106,104"
convert -size 240x64 xc:none -fill "$GREEN" -draw "roundrectangle 0,0 239,63 14,14" \
    -resize 120x32 -strip "PNG32:$L/active_button.png"
convert -size 240x64 xc:none -fill "$GREY" -draw "roundrectangle 0,0 239,63 14,14" \
    -resize 120x32 -strip "PNG32:$L/button.png"
square lumeo/checkmark_large.png 64 none \
    -fill "$GREEN" -draw "circle 128,128 128,12" \
    -stroke white -strokewidth 28 -fill none \
    -draw "stroke-linecap round stroke-linejoin round polyline 74,132 112,170 184,92"
square lumeo/error_large.png 64 none \
    -fill "$RED" -draw "circle 128,128 128,12" \
    -stroke white -strokewidth 28 -draw "stroke-linecap round line 88,88 168,168 line 168,88 88,168"
square lumeo/credentials.png 32 none \
    -fill "$BLUE" -draw "roundrectangle 16,48 240,208 24,24" \
    -fill white -draw "circle 80,116 80,88 roundrectangle 44,148 116,180 14,14" \
    -draw "roundrectangle 140,96 212,112 6,6 roundrectangle 140,136 212,152 6,6"
square lumeo/login.png 32 none \
    -fill "$BLUE" -draw "roundrectangle 120,24 232,232 20,20" \
    -fill "$DARK" -draw "rectangle 24,112 150,144 polygon 136,72 196,128 136,184"
square lumeo/notconnected.png 32 none \
    -fill "$GREY" -draw "$CLOUD" \
    -stroke "$RED" -strokewidth 20 -draw "stroke-linecap round line 60,60 196,212"
square lumeo/overwrite.png 32 none \
    -fill "$AMBER" -draw "polygon 128,16 244,232 12,232" \
    -fill white -draw "roundrectangle 116,84 140,170 10,10 circle 128,200 128,186"
square lumeo/password.png 32 none \
    -fill "$DARK" -draw "roundrectangle 40,112 216,232 20,20" \
    -fill none -stroke "$DARK" -strokewidth 24 -draw "arc 76,40 180,176 180,360 line 76,108 76,124 line 180,108 180,124" \
    -stroke none -fill white -draw "circle 128,164 128,146 rectangle 120,164 136,200"
square lumeo/ssoname.png 32 none \
    -fill "$BLUE" -draw "polygon 24,40 140,40 232,132 140,224 24,108" \
    -fill white -draw "circle 72,88 72,68"
square lumeo/username.png 32 none \
    -fill "$BLUE" -draw "circle 128,84 128,32 roundrectangle 40,148 216,236 60,60"

echo "images written to $out"
