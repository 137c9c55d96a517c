#!/usr/bin/env bash
# Drives whole bookings through the window against a stand-in that mutates its answers, until
# the given number of answers has been mutated. Prints answers mutated and answered per
# endpoint, bookings driven, steps reached, and every failure (a crash, a hang or a sanitizer
# report included) with the seed that replays it.
# Usage: scripts/answerfuzz.sh [answers] [first-seed] [build-folder]
#   answers      answers to mutate (default 100000)
#   first-seed   seed of the first booking (default 1)
#   build-folder default build; with -DZEMBRIT_SANITIZE=ON it runs under ASan and UBSan
# ZEMBRIT_ANSWERFUZZ_SECONDS in the environment ends the run after that many seconds.
# Replay one booking: ZEMBRIT_ANSWERFUZZ_SEED=<seed> ZEMBRIT_ANSWERFUZZ_BOOKINGS=1 \
#   QT_QPA_PLATFORM=offscreen <build-folder>/tests/tst_answerfuzz
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
answers="${1:-100000}"
seed="${2:-1}"
build="${3:-$root/build}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
cmake --build "$build" --target tst_answerfuzz || exit 1

export QT_QPA_PLATFORM=offscreen
# Qt Test ends a test function after five minutes unless told otherwise.
export QTEST_FUNCTION_TIMEOUT=2000000000
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZEMBRIT_ANSWERFUZZ_TRACE="$work/seed"
log="$build/answerfuzz-$seed.log"
: >"$log"

# A crash ends the program; the run goes on from the booking after the one that crashed.
status=0
remaining="$answers"
while :; do
    export ZEMBRIT_ANSWERFUZZ_SEED="$seed" ZEMBRIT_ANSWERFUZZ_ANSWERS="$remaining"
    export ZEMBRIT_ANSWERFUZZ_BOOKINGS=100000000
    part="$work/part.log"
    "$build/tests/tst_answerfuzz" bookingsSurviveMutatedAnswers -maxwarnings 0 >"$part" 2>&1
    code=$?
    grep -v 'propagateSizeHints\|libpng\|imageio' "$part" >>"$log"
    if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer' "$part"; then
        echo "answerfuzz: sanitizer report in the booking of seed $(cat "$work/seed" 2>/dev/null)" >&2
        status=1
    fi
    grep -E 'answerfuzz: (FAILED|hang)' "$part" >&2 && status=1
    if [ "$code" -ne 0 ] && ! grep -q '^Totals:' "$part"; then
        crashed="$(cat "$work/seed" 2>/dev/null || echo "$seed")"
        echo "answerfuzz: CRASH (exit $code) in the booking of seed $crashed; replay with" \
            "ZEMBRIT_ANSWERFUZZ_SEED=$crashed ZEMBRIT_ANSWERFUZZ_BOOKINGS=1" >&2
        tail -n 30 "$part" >&2
        status=1
        # Count what the crashed part did from its progress lines, then go on after it.
        seed=$((crashed + 1))
        continue
    fi
    break
done

sed -n '/answerfuzz: [0-9]* bookings driven/,/^PASS\|^FAIL/p' "$log" | grep -v '^PASS\|^FAIL' |
    sed 's/^QINFO  : [^ ]* //'
echo "answerfuzz: full log in $log"
exit "$status"
