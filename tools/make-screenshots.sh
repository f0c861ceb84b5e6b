#!/bin/sh
# Makes the README's two pictures from the real program on a private Xvfb: the
# tray menu with the demo account's submenu open, and the browser window on the
# reference server's file page. Run it again when the look changes:
#     tools/make-screenshots.sh [BUILD_DIR]
# It writes docs/images/tray-menu.png and docs/images/browser-files.png.
# SHOT_DEBUG=FOLDER keeps the logs of the agent, the server and the tray there.
#
# The tray is trayer's (an XEmbed system tray); xdotool opens the menus as a
# user would, ImageMagick takes and shrinks the pictures. Missing, these three
# are installed (Debian: xdotool, trayer, imagemagick). Everything runs with
# its own HOME and XDG folders, the server on a free port of 127.0.0.1.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
out="$here/docs/images"
agent="$build/bin/korvel-orvix"
server="$build/bin/corvane-devserver"
store_account="$build/bench/store_account"
for program in "$agent" "$server" "$store_account"; do
    if [ ! -x "$program" ]; then
        echo "no $program: build first (./scripts/build.sh)" >&2
        exit 1
    fi
done

missing=""
for tool in Xvfb:xvfb xdotool:xdotool trayer:trayer import:imagemagick; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || missing="$missing ${tool#*:}"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvix-screenshots.XXXXXX")
pids=""
cleanup() {
    if [ -n "${SHOT_DEBUG:-}" ]; then
        cp "$work"/*.log "$SHOT_DEBUG"/ || true
    fi
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# wait_for FILE TEXT: up to 60 s until the file holds the text.
wait_for() {
    waited=0
    until grep -q "$2" "$1" 2>/dev/null; do
        if [ "$waited" -ge 600 ]; then
            echo "gave up waiting for \"$2\" in $1" >&2
            cat "$1" >&2 || true
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}

# The display: a screen of a usual laptop's proportions, without window manager.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
exec 5>&-
wait_for "$work/display" "[0-9]"
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# Own folders, and the demo fixture with its links pointing at the server's port.
for sub in home config/Korvel data cache runtime etc-xdg; do
    mkdir -p "$work/$sub"
done
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_DIRS="$work/etc-xdg" \
    TMPDIR="$work/runtime"
# Chromium refuses its sandbox to root.
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed "s/127\.0\.0\.1:18080/127.0.0.1:$port/g" "$here/devserver/fixtures/demo.json" >"$work/demo.json"
# The stores' folders lie beside the fixture; a copy, since uploads write there.
cp -R "$here/devserver/fixtures/stores" "$work/stores"
"$server" --fixture "$work/demo.json" --port "$port" >"$work/server.log" 2>&1 &
pids="$pids $!"
wait_for "$work/server.log" "listening on"
url="http://127.0.0.1:$port"

# The demo account, saved with its password: the agent signs in at start.
printf '[CorvaneDemo]\ntitle=Corvane Demo\nurl=%s\n' "$url" >"$work/config/Korvel/Korvel Orvix.conf"
echo demo | "$store_account" "Corvane Demo" "$url" demo

trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
    --transparent false --tint 0x2b2f36 >"$work/trayer.log" 2>&1 &
pids="$pids $!"
sleep 1

QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software QT_LOGGING_RULES="Corvane.debug=true" \
    "$agent" >"$work/agent.log" 2>&1 &
pids="$pids $!"
wait_for "$work/agent.log" "getMenuFinished"
sleep 1

# The tray icon sits in trayer's window at the top right; its context menu
# opens at the pointer. The account's submenu is the menu's last item.
tray=$(xdotool search --class trayer | tail -n 1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT / 2)) click 3
sleep 1
xdotool key Up
sleep 0.3
xdotool key Right
sleep 1
mkdir -p "$out"
# The menus on the black, empty screen: cut to them with a small margin.
timeout 30 import -window root "$work/menu.png"
convert "$work/menu.png" -trim +repage -bordercolor black -border 8 -strip \
    -define png:compression-level=9 "$out/tray-menu.png"

# "Files" in the account's submenu opens the server's file page in the
# account's browser window; a click on the "Home" store lists its files.
xdotool key Down Down Return
wait_for "$work/agent.log" "Corvane::createBrowser"
window=""
waited=0
while [ -z "$window" ] && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
    window=$(xdotool search --onlyvisible --name "Corvane Demo - Files" 2>/dev/null | head -n 1 || true)
done
if [ -z "$window" ]; then
    echo "the browser window did not open" >&2
    exit 1
fi
sleep 3
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 56)) $((Y + 211)) click 1
xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 60))
sleep 2
timeout 30 import -window "$window" "$work/window.png"
convert "$work/window.png" -resize 75% -strip -colors 128 -define png:compression-level=9 \
    "$out/browser-files.png"

ls -l "$out/tray-menu.png" "$out/browser-files.png"
