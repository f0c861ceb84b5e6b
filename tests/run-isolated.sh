#!/bin/sh
# Runs one test program with a temporary HOME and XDG folders of its own,
# headless, and removes them afterwards. Usage: run-isolated.sh PROGRAM [ARGS...]
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/orvix-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_CONFIG_DIRS="$root/etc-xdg"
# No session bus: a test never reaches the user's own desktop services (its
# keyring above all). Tests that need a bus start a private one.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$root/runtime/no-session-bus"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
"$@"
