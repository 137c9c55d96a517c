#!/usr/bin/env bash
# Sets up and builds, starts the stand-in ticketing service, then the client pointed at it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-run}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target zembrit zembrit-sim
"$build/sim/zembrit-sim" 18443 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the client under xvfb-run (invisible)." >&2
    xvfb-run -a "$build/zembrit"
else
    "$build/zembrit"
fi
