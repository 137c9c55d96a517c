#!/usr/bin/env bash
# Builds the client, installs it into a temporary prefix and makes the CPack archive; starts the
# installed program (and the one unpacked from the archive) once under the offscreen platform and
# checks that it found its station file and showed no notice; checks that no private key went
# into the install folder or the archive.
# Usage: scripts/install-check.sh [build-folder]   (the folder is made afresh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-install}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembrit zembritstartcheck

fail() { echo "install-check: $*" >&2; exit 1; }

# A program started from the prefix, with a test-only plugin that reports what it showed at
# start-up and ends it (the program itself has no check mode).
start_once() {
    local program="$1" out="$work/start.out"
    # Remembered choices and the log's fallback go to this run's folders, not the user's.
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/tests/plugins" \
        QT_QPA_GENERIC_PLUGINS=zembritstartcheck timeout 120 "$program" >"$out" 2>"$work/start.err" ||
        { cat "$out" "$work/start.err" >&2; fail "$program did not start cleanly"; }
    grep -q '^startcheck: window built, stations: [1-9]' "$out" || { cat "$out" >&2; fail "no stations"; }
    if grep -q '火车站点文件加载失败' "$out"; then fail "station file not found"; fi
    cat "$out"
}

# Any PEM private key, in text or inside a binary.
no_private_key() {
    if grep -rlaE -- '-----BEGIN ([A-Z]+ )?PRIVATE KEY-----' "$1"; then
        fail "a private key lies in $1"
    fi
}

check_layout() {
    local prefix="$1"
    for f in lib/zembrit/zembrit lib/zembrit/station_name.txt lib/zembrit/stand-in-ca.pem \
             share/applications/zembrit.desktop share/icons/hicolor/scalable/apps/zembrit.svg \
             bin/zembrit; do
        [ -e "$prefix/$f" ] || fail "missing $f under $prefix"
    done
    # Only the CA's certificate goes beside the program.
    openssl x509 -in "$prefix/lib/zembrit/stand-in-ca.pem" -noout || fail "stand-in-ca.pem is no certificate"
    [ "$(grep -c -- '-----BEGIN' "$prefix/lib/zembrit/stand-in-ca.pem")" -eq 1 ] ||
        fail "stand-in-ca.pem holds more than one certificate"
    no_private_key "$prefix"
}

echo "install-check: cmake --install into a temporary prefix" >&2
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
check_layout "$prefix"
grep -qxF "Exec=\"$prefix/lib/zembrit/zembrit\"" "$prefix/share/applications/zembrit.desktop" ||
    fail "the menu entry does not start the installed program"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/zembrit.desktop"
fi
start_once "$prefix/lib/zembrit/zembrit"
# The log folder goes beside the program, so the prefix must be writable; the start made none
# (nothing failed), but the folder can be made.
mkdir "$prefix/lib/zembrit/log" && rmdir "$prefix/lib/zembrit/log"

echo "install-check: CPack archive" >&2
(cd "$work" && cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
archive="$(ls "$work"/package/*.tar.gz)"
[ -n "$archive" ] || fail "no archive made"
if tar -tzf "$archive" | grep -E '\.(key|csr|srl)$'; then fail "key material listed in the archive"; fi
unpacked="$work/unpacked"
mkdir "$unpacked"
tar -xzf "$archive" -C "$unpacked" --strip-components=1
check_layout "$unpacked"
start_once "$unpacked/bin/zembrit"
echo "install-check: ok ($(basename "$archive"))" >&2
