#!/bin/sh
# Makes the stand-in's throw-away certificates (make_certs.cmake) with the CA's private key in a
# private temporary folder that is removed however the step ends: done, failed, or stopped by a
# signal (Ctrl-C, a killed build). CMake alone cannot catch a signal; this shell does.
# Usage: make_certs.sh CMAKE OPENSSL OUT SCRIPT
set -u
keydir=$(mktemp -d "${TMPDIR:-/tmp}/zembrit-ca.XXXXXX") || exit 1
child=
cleanup() {
    rm -rf "$keydir"
}
stop() {
    # CMake holds a signal back while openssl runs: it is ended at once, and the key goes with
    # its folder; an openssl still running finds no folder to write into.
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null
        kill -KILL "$child" 2>/dev/null
    fi
    cleanup
    trap - EXIT
    exit "$1"
}
trap cleanup EXIT
trap 'stop 130' INT
trap 'stop 143' TERM
trap 'stop 129' HUP
# In the background, so that the shell's wait (unlike a foreground command) gives way to a signal.
"$1" -DOPENSSL="$2" -DOUT="$3" -DKEYDIR="$keydir" -P "$4" &
child=$!
wait "$child"
status=$?
child=
exit "$status"
