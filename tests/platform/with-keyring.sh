#!/bin/sh
# Runs a test program in a D-Bus session of its own, with a gnome-keyring daemon
# whose login keyring is unlocked with the password in ORVIX_KEYRING_PASSWORD.
# Never the user's own session or keyring. Usage: with-keyring.sh PROGRAM [ARGS...]
# When the session or the daemon cannot be had, the program runs anyway with
# ORVIX_KEYRING_UNAVAILABLE set to the reason (its keyring tests skip).
export ORVIX_KEYRING_PASSWORD="orvix-test-keyring"
if ! command -v dbus-run-session >/dev/null 2>&1; then
    ORVIX_KEYRING_UNAVAILABLE="dbus-run-session is not installed" exec "$@"
fi
if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    ORVIX_KEYRING_UNAVAILABLE="gnome-keyring-daemon is not installed" exec "$@"
fi
exec dbus-run-session -- sh -c '
    if ! out=$(printf %s "$ORVIX_KEYRING_PASSWORD" |
            gnome-keyring-daemon --unlock --components=secrets 2>&1); then
        export ORVIX_KEYRING_UNAVAILABLE="gnome-keyring-daemon did not start: $out"
    fi
    exec "$@"' sh "$@"
