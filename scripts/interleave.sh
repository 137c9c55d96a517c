#!/usr/bin/env bash
# Long run of the random interleaving test: builds tst_interleave and plays SEQUENCES seeded
# sequences of user actions against the stand-in, split over JOBS processes (they mostly wait on
# timers, so several share a core). Prints the figures and every failing sequence with its replay
# (no limit on messages: QtTest would otherwise drop them after 2000).
# Usage: scripts/interleave.sh [sequences [first-seed [build-folder]]]
# Environment: JOBS (4), ACTIONS per sequence (10), MAX_DELAY_MS (60), MAX_GAP_MS (30).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sequences="${1:-10000}"
first_seed="${2:-$(date +%s)}"
build="${3:-$root/build}"
jobs="${JOBS:-4}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target tst_interleave >/dev/null

export QT_QPA_PLATFORM=offscreen
# One test function runs the whole share of a process: lift QtTest's five-minute watchdog.
export QTEST_FUNCTION_TIMEOUT=86400000
export ZEMBRIT_INTERLEAVE_ACTIONS="${ACTIONS:-10}"
export ZEMBRIT_INTERLEAVE_MAX_DELAY_MS="${MAX_DELAY_MS:-60}"
export ZEMBRIT_INTERLEAVE_MAX_GAP_MS="${MAX_GAP_MS:-30}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

start=$(date +%s)
per=$(((sequences + jobs - 1) / jobs))
pids=()
for ((j = 0; j < jobs; j++)); do
    count=$((sequences - j * per))
    if [ "$count" -gt "$per" ]; then count=$per; fi
    if [ "$count" -le 0 ]; then break; fi
    ZEMBRIT_INTERLEAVE_SEQUENCES=$count ZEMBRIT_INTERLEAVE_SEED=$((first_seed + j * per)) \
        "$build/tests/tst_interleave" randomSequences -maxwarnings 0 >"$work/$j.log" 2>&1 &
    pids+=("$!")
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
elapsed=$(($(date +%s) - start))

cat "$work"/*.log | grep -E 'broke:|replay:' || true
cat "$work"/*.log | grep -E 'interleave: ' | sed 's/.*interleave: //' | awk -v elapsed="$elapsed" '
    { seq += $1; act += $5; del += $7; vio += $12 }
    END {
        printf "interleave: %d sequences, %d actions, %d answers delayed, %d s, %d violations\n",
               seq, act, del, elapsed, vio
    }' || true
if [ "$status" -ne 0 ]; then
    kept="$build/interleave-logs"
    rm -rf "$kept"
    cp -r "$work" "$kept"
    echo "interleave: a test process failed or crashed; its output is kept in $kept" >&2
fi
exit "$status"
