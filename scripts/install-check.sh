#!/usr/bin/env bash
# Builds the client, installs it into a temporary prefix and makes the CPack archive and the
# Debian package; starts the installed program (and the ones unpacked from the archive and the
# package) once under the offscreen platform and checks that it found its station file and
# showed no notice; checks that no private key went into any of them. The package is checked
# with lintian (no error) and its program, unpacked, fetches a captcha picture from the stand-in
# it starts itself, with a program folder it cannot write, as under /usr, and nothing else running.
# Usage: scripts/install-check.sh [build-folder]   (the folder is made afresh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-install}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembrit zembritstartcheck zembrit-sim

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
    for f in share/man/man1/zembrit.1.gz share/doc/zembrit/copyright share/doc/zembrit/changelog.gz; do
        [ -e "$prefix/$f" ] || fail "missing $f under $prefix"
    done
    for f in lib/zembrit/zembrit lib/zembrit/zembrit-sim lib/zembrit/station_name.txt lib/zembrit/stand-in-ca.pem \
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

echo "install-check: Debian package" >&2
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb="$(ls "$work"/deb/*.deb)"
[ -n "$deb" ] || fail "no Debian package made"
dpkg-deb --info "$deb"
# The libraries the program links come from dpkg-shlibdeps, not from a list kept by hand.
for lib in libqt6widgets6 libqt6network6 libssl3 libc6 qt6-qpa-plugins fonts-noto-cjk; do
    dpkg-deb --field "$deb" Depends | grep -q "$lib" || fail "Depends lacks $lib"
done
# Everything under /usr.
if dpkg-deb --contents "$deb" | awk '{print $6}' | grep -vE '^\./(usr/.*)?$'; then
    fail "the package installs outside /usr"
fi
if dpkg-deb --contents "$deb" | grep -E '\.(key|csr|srl)$'; then fail "key material in the package"; fi
# No error; the warnings and notes left are explained in packaging/lintian-overrides.
lintian --fail-on error --display-info "$deb" || fail "lintian found errors in $deb"

debroot="$work/debroot"
dpkg-deb -x "$deb" "$debroot"
check_layout "$debroot/usr"
grep -qxF 'Exec="zembrit"' "$debroot/usr/share/applications/zembrit.desktop" ||
    fail "the package's menu entry does not start zembrit from the PATH"
"$debroot/usr/bin/zembrit" --version | grep -qxF "zembrit $(dpkg-deb --field "$deb" Version)" ||
    fail "--version does not give the package's version"
"$debroot/usr/bin/zembrit" --help | grep -qF -- '--version' ||
    fail "--help does not list the program's options"

# The program against the stand-in, from a program folder it cannot write (as /usr/lib/zembrit
# is for a user): once a captcha picture comes over HTTPS with the packaged CA, once a picture the
# program refuses and logs, whose log must go to the user's data folder.
home="$work/home"
mkdir -p "$home"
chmod 755 "$work"
chmod -R a-w "$debroot/usr/lib/zembrit"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    # root writes anywhere: the starts run as an unprivileged user, whose home it is.
    chown nobody "$home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
sim=""
trap 'if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi; chmod -R u+w "$work"; rm -rf "$work"' EXIT
# The packaged program on its own: no stand-in runs but the one it starts for this user, with a
# CA it makes at its first start (key 0600 in the user's data folder, for loopback names alone).
sim_program="$debroot/usr/lib/zembrit/zembrit-sim"
own_start() {
    local out="$work/start-own.out"
    "${as_user[@]}" env HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_RUNTIME_DIR= \
        QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/tests/plugins" \
        QT_QPA_GENERIC_PLUGINS=zembritstartcheck ZEMBRIT_STARTCHECK_CAPTCHA=picture \
        timeout 120 "$debroot/usr/bin/zembrit" >"$out" 2>"$work/start.err" ||
        { cat "$out" "$work/start.err" >&2; fail "the packaged program did not reach its own stand-in"; }
    cat "$out"
    grep -q '^startcheck: captcha picture [1-9]' "$out" || fail "no captcha picture from its own stand-in"
}
own_start
standin="$home/.local/share/zembrit/stand-in"
[ "$(stat -c %a "$standin")" = 700 ] || fail "the stand-in's folder is not 0700"
for f in ca.key server.key; do
    [ "$(stat -c %a "$standin/$f")" = 600 ] || fail "$f is not 0600"
done
openssl x509 -in "$standin/ca.pem" -noout -text | grep -A3 'Name Constraints: critical' |
    grep -q 'IP:127.0.0.0/255.0.0.0' || fail "the user's CA is not held to loopback"
# Its stand-in ended with it (the window ended abruptly: the stand-in's input closed).
for _ in $(seq 50); do
    pgrep -f "^$sim_program " >/dev/null || break
    sleep 0.1
done
if pgrep -f "^$sim_program " >/dev/null; then fail "the started stand-in outlived the window"; fi
# A second start takes the same CA.
fingerprint="$(openssl x509 -in "$standin/ca.pem" -noout -fingerprint)"
own_start
[ "$(openssl x509 -in "$standin/ca.pem" -noout -fingerprint)" = "$fingerprint" ] ||
    fail "the user's CA was made again"

# Without its stand-in beside it the program uses the address as it stands (the build's, with the
# packaged CA): a picture the program refuses is logged in the user's data folder.
chmod u+w "$debroot/usr/lib/zembrit"
chmod a-x "$sim_program"
packaged_start() {
    local mode="$1" out="$work/start-deb.out"
    shift
    "$build/sim/zembrit-sim" "$@" 18443 >"$work/sim.out" 2>&1 &
    sim=$!
    for _ in $(seq 100); do
        grep -q '^zembrit-sim: serving' "$work/sim.out" && break
        kill -0 "$sim" 2>/dev/null || { cat "$work/sim.out" >&2; fail "the stand-in cannot listen on 18443"; }
        sleep 0.1
    done
    "${as_user[@]}" env HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_RUNTIME_DIR= \
        QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/tests/plugins" \
        QT_QPA_GENERIC_PLUGINS=zembritstartcheck ZEMBRIT_STARTCHECK_CAPTCHA="$mode" \
        timeout 120 "$debroot/usr/bin/zembrit" >"$out" 2>"$work/start.err" ||
        { cat "$out" "$work/start.err" >&2; fail "the packaged program failed its $mode start"; }
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    sim=""
    cat "$out"
}
chmod a-w "$debroot/usr/lib/zembrit"
packaged_start log --hostile giant-captcha
grep -qxF "startcheck: log in $home/.local/share/zembrit/log" "$work/start-deb.out" ||
    fail "the log did not go to the user's data folder"
[ ! -e "$debroot/usr/lib/zembrit/log" ] || fail "a log folder appeared in the program folder"
no_private_key "$debroot"
echo "install-check: ok ($(basename "$archive"), $(basename "$deb"))" >&2
