#!/usr/bin/env bash
# Sets up, builds from scratch and runs every test. Usage: scripts/test.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bash "$root/scripts/install-deps.sh"
rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
cd "$build"
# The tests spend most of their time waiting on the stand-in and on timers, not on a core: four
# at a time for each core keeps the cores busy without crowding the waits' margins.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$((4 * $(nproc)))"
