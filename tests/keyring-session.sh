#!/bin/sh
# Runs the keyring test program three times, each time inside a D-Bus session of its own that
# starts no service by itself, with folders of its own (nothing of the user's): with gnome-keyring's
# Secret Service unlocked with a test password, with one that stays locked, and with no Secret
# Service on the bus.
# Usage: keyring-session.sh PROGRAM [ARGS...]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = "--inside" ]; then
    shift
    if [ "$ZEMBRIT_TEST_KEYRING" = present ]; then
        # A throw-away keyring: created and unlocked with this password, in this run's folder.
        printf '%s' "keyring-test-$$" |
            gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
        daemon=$!
        trap 'kill "$daemon" 2>/dev/null || true' EXIT
    elif [ "$ZEMBRIT_TEST_KEYRING" = locked ]; then
        # A Secret Service whose keyring nobody unlocks: no prompt can be shown on this bus.
        gnome-keyring-daemon --foreground --components=secrets </dev/null >/dev/null 2>&1 &
        daemon=$!
        trap 'kill "$daemon" 2>/dev/null || true' EXIT
    fi
    "$@"
    exit $?
fi

for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "keyring-session.sh: $tool is missing" >&2; exit 1; }
done
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
status=0
for keyring in present locked absent; do
    run="$root/$keyring"
    mkdir -p "$run/home" "$run/config" "$run/data" "$run/runtime"
    chmod 700 "$run" "$run/runtime"
    HOME="$run/home" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
        XDG_RUNTIME_DIR="$run/runtime" ZEMBRIT_TEST_KEYRING="$keyring" \
        dbus-run-session --config-file="$here/keyring-bus.conf" -- \
        sh "$here/keyring-session.sh" --inside "$@" || status=1
done
exit $status
