#!/bin/sh
# Draws the browser window's images (toolbar background and buttons, the SSL
# states of the toolbar and of the status bar) with ImageMagick and writes them
# under resources/images/. The PNGs are committed; run this again after changing
# a drawing:
#     tools/draw-browser-images.sh
# Buttons are drawn on a 256-unit grid and scaled to 52 pixels, four times the
# 13-pixel square they fill at 96 DPI, so they stay sharp on high-DPI screens.
# The toolbar glyphs are white for the dark toolbar; the SSL images carry a
# dark outline so that they read on the toolbar and on the light status bar.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/resources/images"
mkdir -p "$out"

GREEN='#2EAD5B'
AMBER='#E8A317'
GREY='#9AA3AD'
OUTLINE='#20242A'
SIZE=52

# button NAME DRAW...: a drawing on a transparent 256 grid, scaled to the button size.
button() {
    name=$1
    shift
    convert -size 256x256 xc:none "$@" -resize "${SIZE}x${SIZE}" -strip "PNG32:$out/$name.png"
}

# arc CX CY: the points of the shackle's top half circle (radius 50) around CX,CY.
# ImageMagick's own arcs close the figure with a chord, so the arc is a polyline.
arc() {
    awk -v cx="$1" -v cy="$2" 'BEGIN {
        for (i = 0; i <= 24; i++) {
            a = 3.14159265 * (1 + i / 24)
            printf "%.1f,%.1f ", cx + 50 * cos(a), cy + 50 * sin(a)
        }
    }'
}

# The padlock: body and shackle, closed or lifted open on the left.
CLOSED_SHACKLE="polyline 78,124 $(arc 128 84) 178,124"
OPEN_SHACKLE="polyline 78,78 $(arc 128 64) 178,124"
BODY="roundrectangle 44,116 212,240 22,22"

# padlock NAME COLOUR SHACKLE [MARK...]: outlined padlock in COLOUR.
padlock() {
    name=$1 colour=$2 shackle=$3
    shift 3
    button "$name" \
        -fill none -stroke "$OUTLINE" -strokewidth 38 -draw "stroke-linecap round stroke-linejoin round $shackle" \
        -stroke "$colour" -strokewidth 20 -draw "stroke-linecap round stroke-linejoin round $shackle" \
        -stroke "$OUTLINE" -strokewidth 14 -fill "$colour" -draw "$BODY" \
        -stroke none "$@"
}

# Secure: green, closed, with a keyhole.
padlock toolbar_padlock "$GREEN" "$CLOSED_SHACKLE" \
    -fill "$OUTLINE" -draw "circle 128,166 128,148 rectangle 120,170 136,206"
# Partial: amber, closed, with an exclamation mark (a secure page loaded an insecure part).
padlock ssl_partial "$AMBER" "$CLOSED_SHACKLE" \
    -fill "$OUTLINE" -draw "roundrectangle 118,136 138,192 8,8 circle 128,214 128,202"
padlock ssl_status_partial "$AMBER" "$CLOSED_SHACKLE" \
    -fill "$OUTLINE" -draw "roundrectangle 118,136 138,192 8,8 circle 128,214 128,202"
# None: grey and open.
padlock ssl_none "$GREY" "$OPEN_SHACKLE"
padlock ssl_status_none "$GREY" "$OPEN_SHACKLE"

# Navigation and window buttons: white glyphs for the dark toolbar.
STROKE="-fill none -stroke white -strokewidth 30"
# shellcheck disable=SC2086
button back $STROKE -draw "stroke-linecap round stroke-linejoin round polyline 160,40 72,128 160,216"
# shellcheck disable=SC2086
button forward $STROKE -draw "stroke-linecap round stroke-linejoin round polyline 96,40 184,128 96,216"
# shellcheck disable=SC2086
button toolbar_refresh $STROKE -draw "stroke-linecap round arc 40,40 216,216 -60,230" \
    -stroke none -fill white -draw "polygon 150,14 236,50 158,112"
# shellcheck disable=SC2086
button toolbar_minimize $STROKE -draw "stroke-linecap round line 44,200 212,200"
# shellcheck disable=SC2086
button toolbar_close $STROKE -draw "stroke-linecap round line 52,52 204,204 line 204,52 52,204"

# The toolbar's background, stretched over its whole width: a blue gradient
# with a light line at the top and a dark one at the bottom.
convert -size 16x60 gradient:'#3A78CF'-'#173F7D' \
    -fill '#6FA0E6' -draw "rectangle 0,0 15,1" \
    -fill '#0E2A57' -draw "rectangle 0,58 15,59" \
    -strip "PNG32:$out/toolbar_background.png"

echo "browser images written to $out"
