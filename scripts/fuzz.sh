#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a while over a copy of its seed corpus. Any crash, leak, hang or sanitizer report
# fails the run. Usage: scripts/fuzz.sh [seconds-per-target] [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${2:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZEMBRIT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target zembrit_fuzz

# Every report must end the run, with a stack that says where.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=()
summary=()
for seeds in "$root"/fuzz/corpus/*/; do
    name="$(basename "$seeds")"
    program="$build/fuzz/fuzz_$name"
    if [ ! -x "$program" ]; then
        echo "fuzz: no program for corpus $name" >&2
        failed+=("$name")
        continue
    fi
    corpus="$work/corpus-$name"
    artifacts="$work/artifacts-$name/"
    mkdir -p "$corpus" "$artifacts"
    cp "$seeds"* "$corpus/"
    log="$work/$name.log"
    echo "== fuzz_$name for ${seconds}s"
    status=0
    "$program" "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
        >"$log" 2>&1 || status=$?
    done_line="$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)"
    runs="$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1/' <<<"$done_line")"
    secs="$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\2/' <<<"$done_line")"
    reported=0
    grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer|broken promise' \
        "$log" && reported=1
    if [ "$status" -ne 0 ] || [ "$reported" -ne 0 ] || [ -z "$done_line" ]; then
        echo "fuzz_$name FAILED (exit $status); the end of its log:" >&2
        tail -n 60 "$log" >&2
        for crash in "$artifacts"*; do
            [ -e "$crash" ] || continue
            keep="$build/fuzz-findings/$name"
            mkdir -p "$keep"
            cp "$crash" "$keep/"
            echo "reproducer kept: $keep/$(basename "$crash")" >&2
        done
        failed+=("$name")
        summary+=("$(printf '%-26s %8s s %12s runs  FAILED' "fuzz_$name" "${secs:--}" "${runs:--}")")
    else
        summary+=("$(printf '%-26s %8s s %12s runs' "fuzz_$name" "$secs" "$runs")")
    fi
done

echo
echo "target                      seconds           executions"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz: failing targets: ${failed[*]}" >&2
    exit 1
fi
