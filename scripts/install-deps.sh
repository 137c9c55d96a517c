#!/usr/bin/env bash
# Installs what building, running and testing the client needs (Debian 12).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(cmake ninja-build g++ clang libclang-rt-14-dev openssl ca-certificates
          qt6-base-dev qt6-base-dev-tools libqt6network6 libqt6widgets6 qt6-qpa-plugins
          qt6-translations-l10n qcoro-qt6-dev fonts-noto-cjk xvfb xauth xdg-utils
          qtkeychain-qt6-dev gnome-keyring dbus dbus-daemon)
# The certificates of the program's own stand-in, made for each user through OpenSSL's library.
packages+=(libssl-dev)
# The Debian package: its dependencies computed from the binaries, built as root files, checked.
packages+=(dpkg-dev fakeroot lintian)
# The alert's sound (the desktop's sound theme), found through pkg-config; dbus-run-session for
# the alert's test. The install check validates the menu entry.
packages+=(libcanberra-dev pkg-config desktop-file-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
