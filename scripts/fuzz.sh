#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a while over a copy of its seed corpus, then once over large answers of the shapes that
# once took a reader quadratic time. Any crash, leak, hang, input slower than the per-input limit
# or sanitizer report fails the run.
# Usage: scripts/fuzz.sh [seconds-per-target] [build-folder] [seconds-per-input]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${2:-$root/build-fuzz}"
# A reader in time linear in its answer needs milliseconds for 64 KiB even under the sanitizers,
# and well under this for the 1 MiB shapes below; a quadratic one needs far more.
per_input="${3:-2}"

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
    "$program" "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout="$per_input" \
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

# Large answers of the worst shapes known, about 1 MiB each, read once by every target.
shapes="$work/shapes"
mkdir -p "$shapes"
{ printf '<<a>'; seq 0 120000 | awk '{ printf "<t%d>%d,", $1, $1 % 10 }'; } >"$shapes/distinct-tags"
{ printf '<'; seq 0 120000 | awk '{ printf "<%d<x>,", $1 }'; } >"$shapes/shared-last-part"
{ printf '[{"end_station_name":"A"},{'; seq 0 45000 | awk '{ printf "\"end_station_name\":\"S%d\",", $1 % 100 }'
  printf '"value":"K1"}]'; } >"$shapes/one-index"
{ seq 0 80000 | awk '{ printf "<b>%d<a<b>>", $1 }'; } >"$shapes/copies-in-tags"
for program in "$build"/fuzz/fuzz_*; do
    # The build folder also holds each target's generated-code folder of the same prefix.
    [ -f "$program" ] && [ -x "$program" ] || continue
    name="$(basename "$program")"
    log="$work/$name-shapes.log"
    echo "== $name over the large shapes (at most ${per_input}s each)"
    if ! "$program" -timeout="$per_input" -rss_limit_mb=2048 -max_len=2000000 \
        "$shapes"/* >"$log" 2>&1; then
        echo "$name FAILED on a large shape; the end of its log:" >&2
        tail -n 30 "$log" >&2
        failed+=("$name (large shapes)")
        summary+=("$(printf '%-26s %s' "$name" "large shapes FAILED")")
    fi
done

echo
echo "target                      seconds           executions"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz: failing targets: ${failed[*]}" >&2
    exit 1
fi
