#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian 12: makes a minimal root with debootstrap
# (variant minbase) from this machine's configured package sources, copies the project's files
# into it and, as a user with sudo, runs `bash scripts/test.sh`, then `bash scripts/run.sh` up to
# the window (offscreen, ended once it is up and has fetched a captcha picture from the stand-in).
# Needs root, or sudo. The root is made afresh in the folder given (ignored by git) and its mounts are
# undone on every exit; they live in a mount namespace of their own besides.
# Usage: scripts/fresh-check.sh [folder]            (default: build-fresh in the project)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-$root/build-fresh}"
suite=bookworm
user=traveller

fail() { echo "fresh-check: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || fail "needs root (debootstrap, chroot and mounts), or sudo"
    exec sudo -- "$0" "$@"
fi

# Mounts made here vanish with this process whatever ends it.
if [ -z "${ZEMBRIT_FRESH_NAMESPACE:-}" ]; then
    exec env ZEMBRIT_FRESH_NAMESPACE=1 unshare --mount --propagation private -- "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null; then
    apt-get update
    apt-get install -y --no-install-recommends debootstrap
fi

# The machine's own sources: enabled one-line and deb822 files (a renamed file is disabled).
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sources+=("$f")
done
[ "${#sources[@]}" -gt 0 ] || fail "no package sources in /etc/apt"
# The mirror debootstrap fetches from: the one serving the release itself.
mirror="$(
    for f in "${sources[@]}"; do
        case "$f" in
        *.sources)
            awk -v suite="$suite" '
                /^[[:space:]]*$/ { if (ok && uri) print uri; ok = 0; uri = ""; next }
                /^URIs:/ { uri = $2 }
                /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
                /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ok = deb }
                END { if (ok && uri) print uri }' "$f"
            ;;
        *)
            awk -v suite="$suite" '$1 == "deb" {
                    i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++; if ($i ~ /^\[/ || $i ~ /\]$/) i++
                    if ($(i + 1) == suite) print $i }' "$f"
            ;;
        esac
    done | head -n 1
)"
[ -n "$mirror" ] || fail "no source in /etc/apt serves $suite"

target="$folder/root"
mounted=()
cleanup() {
    local status=$?
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[$i]}" 2>/dev/null || umount -R -l "${mounted[$i]}" 2>/dev/null || true
    done
    exit "$status"
}
trap cleanup EXIT
bind() {
    mkdir -p "$target$1"
    mount --rbind "$1" "$target$1"
    mount --make-rslave "$target$1"
    mounted+=("$target$1")
}

# A root left by an earlier run may still hold mounts; never delete through one.
if [ -d "$target" ]; then
    findmnt -rn -o TARGET | grep -F "$target/" | sort -r | xargs -r -n 1 umount -R -l || true
    if findmnt -rn -o TARGET | grep -qF "$target/"; then fail "$target still has mounts"; fi
fi
rm -rf "$folder"
mkdir -p "$folder"
start=$(date +%s)
echo "fresh-check: debootstrap --variant=minbase $suite from $mirror" >&2
debootstrap --variant=minbase "$suite" "$target" "$mirror" >"$folder/debootstrap.log" 2>&1 ||
    { tail -n 30 "$folder/debootstrap.log" >&2; fail "debootstrap failed (log: $folder/debootstrap.log)"; }
made=$(date +%s)

# The same sources, keys named by them and fetch settings as this machine; its name service.
rm -f "$target/etc/apt/sources.list"
for f in "${sources[@]}"; do
    cp "$f" "$target$f"
    for key in $(grep -hoE '(Signed-By:|signed-by=)[[:space:]]*/[^] ]+' "$f" | sed -E 's/^[^/]*//'); do
        if [ -f "$key" ] && [ ! -e "$target$key" ]; then
            mkdir -p "$target$(dirname "$key")"
            cp "$key" "$target$key"
        fi
    done
done
for f in /etc/apt/apt.conf.d/*; do
    if [ -f "$f" ] && grep -q '^[[:space:]]*Acquire::' "$f"; then cp "$f" "$target$f"; fi
done
cp /etc/resolv.conf /etc/hosts "$target/etc/"
# No service starts inside the root when its package is installed.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod 755 "$target/usr/sbin/policy-rc.d"

mkdir -p "$target/proc" "$target/sys"
mount -t proc proc "$target/proc"
mounted+=("$target/proc")
bind /sys
bind /dev

# A user who may use sudo, as a developer on a fresh system would be.
chroot "$target" apt-get update >"$folder/setup.log" 2>&1 &&
    chroot "$target" apt-get install -y --no-install-recommends sudo >>"$folder/setup.log" 2>&1 ||
    { tail -n 30 "$folder/setup.log" >&2; fail "sudo could not be installed in the root"; }
chroot "$target" useradd --create-home --shell /bin/bash "$user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$target/etc/sudoers.d/$user"
chmod 0440 "$target/etc/sudoers.d/$user"
set_up=$(date +%s)

# The project's files as a clone would have them (tracked and new files, none that git ignores).
home="/home/$user"
mkdir -p "$target$home/zembrit"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$target$home/zembrit"
chroot "$target" chown -R "$user:$user" "$home"

as_user() {
    chroot "$target" /usr/sbin/runuser -u "$user" -- env -i HOME="$home" USER="$user" \
        LOGNAME="$user" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
        LANG=C.UTF-8 \
        bash -c "cd ~/zembrit && $1"
}

echo "fresh-check: bash scripts/test.sh, as $user" >&2
as_user 'bash scripts/test.sh' 2>&1 | tee "$folder/test.log"
tested=$(date +%s)
echo "fresh-check: bash scripts/run.sh up to the window, as $user" >&2
as_user 'ZEMBRIT_RUN_CHECK=1 bash scripts/run.sh' 2>&1 | tee "$folder/run.log"
grep -q '^startcheck: captcha picture [1-9]' "$folder/run.log" || fail "the window did not come up"
done_at=$(date +%s)
echo "fresh-check: ok; root $((made - start)) s, its user $((set_up - made)) s," \
     "test command $((tested - set_up)) s," \
     "run command $((done_at - tested)) s, in all $((done_at - start)) s" >&2
