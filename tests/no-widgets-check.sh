#!/bin/sh
# The program given links no Qt Widgets library, directly or through another library.
set -eu
program="$1"
libraries="$(ldd "$program")" || { echo "ldd failed on $program" >&2; exit 1; }
if printf '%s\n' "$libraries" | grep -q 'libQt6Widgets'; then
    echo "$program links Qt Widgets:" >&2
    printf '%s\n' "$libraries" | grep 'libQt6Widgets' >&2
    exit 1
fi
printf '%s\n' "$libraries" | grep -q 'libQt6Core' || { echo "$program: no Qt Core seen" >&2; exit 1; }
echo "$program links no Qt Widgets"
