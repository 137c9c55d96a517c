#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test
# suite; any sanitizer report fails the run. Usage: scripts/sanitize.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-asan}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DZEMBRIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:symbolize=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Only leaks inside system libraries are suppressed; see the file for each entry's reason.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

cd "$build"
log="$build/sanitize-ctest.log"
status=0
# The sanitizers slow every program several times: one program at a time keeps the margins of
# the rows that race a shortened time-out against a held answer.
ctest --output-on-failure -j 1 --output-log "$log" || status=$?
# A report is a failure even where a test program carried on after it.
if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer' "$log"; then
    echo "sanitize: sanitizer reports found:" >&2
    grep -nE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: ' "$log" >&2
    status=1
fi
exit "$status"
