#!/bin/sh
# Installs what is missing, builds, then runs the demo: the reference server with
# its demo fixture on 127.0.0.1, and the agent connected to it through one
# preconfigured server. The agent keeps its settings and data in .demo/ of this
# folder, never in your own, unless ORVIX_DEMO_REAL_SETTINGS=1 is set.
# Leave with the tray menu's Exit (or Ctrl+C); the server stops with the agent.
# Arguments go to the agent (for example -s for safe mode).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

build="${ORVIX_BUILD_DIR:-$here/build}"
port="${ORVIX_DEMO_PORT:-18080}"
server_url="http://127.0.0.1:$port"
demo="$here/.demo"
mkdir -p "$demo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: run it on a desktop, or headless with: xvfb-run -a $0" >&2
    exit 1
fi

if [ "${ORVIX_DEMO_REAL_SETTINGS:-0}" = 1 ]; then
    settings_note="your own settings (ORVIX_DEMO_REAL_SETTINGS=1)"
else
    export XDG_CONFIG_HOME="$demo/config"
    export XDG_DATA_HOME="$demo/data"
    export XDG_CACHE_HOME="$demo/cache"
    mkdir -p "$XDG_CONFIG_HOME/Korvel" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    # The preconfigured demo server. Only its own group is rewritten, so what
    # the agent keeps in the same file (window places) survives.
    conf="$XDG_CONFIG_HOME/Korvel/Korvel Orvix.conf"
    touch "$conf"
    awk '/^\[/ { skip = ($0 == "[CorvaneDemo]") } !skip' "$conf" > "$conf.tmp"
    printf '[CorvaneDemo]\ntitle=Corvane Demo\nurl=%s\n' "$server_url" >> "$conf.tmp"
    mv "$conf.tmp" "$conf"
    settings_note="$demo (settings file: $conf)"
fi

# The browser engine's sandbox does not run as root.
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

server_log="$demo/devserver.log"
# The demo's sign-on definitions are for the other vendor's application on port 18081.
"$build/bin/corvane-devserver" --fixture "$here/devserver/fixtures/demo.json" --port "$port" \
    --app-host 127.0.0.1 --app-port "${ORVIX_DEMO_APP_PORT:-18081}" > "$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

waited=0
until grep -q "listening on" "$server_log" 2>/dev/null; do
    if ! kill -0 "$server_pid" 2>/dev/null || [ "$waited" -ge 150 ]; then
        echo "The reference server did not start (is port $port or ${ORVIX_DEMO_APP_PORT:-18081} taken? ORVIX_DEMO_PORT and ORVIX_DEMO_APP_PORT pick others):" >&2
        cat "$server_log" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done

cat <<INFO
Reference server: $server_url/  (log: $server_log)
Demo users:       demo / demo, alice / wonderland
Agent settings:   $settings_note
The agent lives in the tray: "Open Corvane Demo" signs in. Exit from its menu ends the demo.
INFO

# Not exec: the trap stops the server when the agent ends.
started=$(date +%s)
status=0
"$build/bin/korvel-orvix" "$@" || status=$?
if [ "$status" = 0 ] && [ $(($(date +%s) - started)) -lt 3 ]; then
    echo "The agent ended at once: one was probably running already for your user and was woken instead." >&2
fi
exit "$status"
