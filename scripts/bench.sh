#!/usr/bin/env bash
# Release build with the benchmarks, then one table of the figures against their goals:
# window start-up, answer parsing, a train list from answer to painted rows, the resident memory
# after start-up, one exchange round trip (against curl on the same kept-alive connection
# pattern), the CPU spent waiting for a slow answer, big remaining-ticket answers from arrival
# to painted seats, the CPU of a seat watch between its queries, the window's time from seats
# shown to the order panel open, the readers on their worst shapes (on the CPU), the whole sale
# beside its floor and whole bookings against a busy service. Not part of CI.
# Wall-clock figures on a machine shared with other busy processes also hold time spent waiting
# for a CPU; the start-up and list rows therefore also give the time on the CPU.
# Usage: scripts/bench.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
requests=50

if ! command -v curl >/dev/null; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends curl
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMBRIT_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target zembrit_bench zembrit-sim

export QT_QPA_PLATFORM=offscreen
bench="$build/bench/zembrit_bench"
certs="$build/certs"
work="$(mktemp -d)"
sim=""
cleanup() {
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
results="$work/results"

echo "bench: window start-up" >&2
"$bench" startup 21 2>/dev/null >>"$results"
echo "bench: parsing" >&2
"$bench" parse 21 2>/dev/null >>"$results"
echo "bench: train list painted" >&2
"$bench" paint 21 2>/dev/null >>"$results"
echo "bench: resident memory" >&2
# Each in a process of its own, as a user's start-up would be.
"$bench" memory 3400 2>/dev/null >>"$results"
"$bench" memory 10 2>/dev/null | sed 's/^rss_/rss10_/' >>"$results"

# The stand-in runs as a process of its own, so that its work does not share the client's thread.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=""
for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    if port_free "$candidate"; then port="$candidate"; break; fi
done
[ -n "$port" ] || { echo "bench: no free port found" >&2; exit 1; }
"$build/sim/zembrit-sim" "$port" >"$work/sim.log" 2>&1 &
sim=$!
base="https://127.0.0.1:$port"
url="$base/otsweb/order/myOrderAction.do?method=queryOrderWaitTime&tourFlag=dc"
referer="Referer: $base/otsweb/order/confirmPassengerAction.do?method=init"
for _ in $(seq 1 100); do
    curl -s -o /dev/null --cacert "$certs/ca.pem" "$url" && break
    sleep 0.1
done

echo "bench: round trip" >&2
"$bench" roundtrip "$base" "$certs/ca.pem" "$requests" 2>/dev/null >>"$results"
# One curl for all requests, so they share one kept-alive connection; the first opens it.
curl_args=(-sS --cacert "$certs/ca.pem" -b "" -H "$referer"
    -H "Content-Type: application/x-www-form-urlencoded" -w '%{time_total}\n')
for _ in $(seq 0 "$requests"); do curl_args+=(-o /dev/null "$url"); done
curl "${curl_args[@]}" >"$work/curl-times"
head -n 1 "$work/curl-times" | awk '{ printf "curl_first_ms %.3f\n", $1 * 1000 }' >>"$results"
tail -n +2 "$work/curl-times" | sort -g |
    awk '{ v[NR] = $1 * 1000 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
           printf "curl_ms %.3f\n", m }' >>"$results"
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
sim=""

echo "bench: waiting for a delayed answer" >&2
"$bench" wait 5000 2>/dev/null >>"$results"
echo "bench: big remaining-ticket answers" >&2
"$bench" answer 41 2>/dev/null >>"$results"
echo "bench: readers on their worst shapes" >&2
"$bench" worst 7 2>/dev/null >>"$results"
echo "bench: a seat watch, and from seats to the order panel" >&2
"$bench" watch 30 21 2>/dev/null >>"$results"
echo "bench: from the sale's second to the order taken (20 runs side by side per busy rate)" >&2
"$bench" sale 20 8 2>/dev/null >>"$results"
echo "bench: whole bookings against a busy service (5 runs per rate, waits at 1/10)" >&2
"$bench" busy 5 2>/dev/null >>"$results"

awk '
{ r[$1] = $2 }
function verdict(ok) { return ok ? "met" : "MISSED" }
function thousands(n) { return n >= 1000 ? sprintf("%d,%03d", n / 1000, n % 1000) : n }
END {
    printf "\n%-46s %-36s %-16s %s\n", "measure", "figure", "goal", "result"
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(a) start-up, %s vs 10 stations (median)", thousands(r["startup_full_stations"])),
        sprintf("%.1f ms vs %.1f ms = %.2fx", r["startup_full_ms"], r["startup_10_ms"],
                r["startup_full_ms"] / r["startup_10_ms"]),
        "<= 1.1x", verdict(r["startup_full_ms"] <= 1.1 * r["startup_10_ms"])
    printf "%-46s %-36s %-16s %s\n", "    of it on the CPU (median)",
        sprintf("%.1f ms vs %.1f ms = %.2fx", r["startup_full_cpu_ms"], r["startup_10_cpu_ms"],
                r["startup_full_cpu_ms"] / r["startup_10_cpu_ms"]), "(for reference)", ""
    printf "%-46s %-36s %-16s %s\n", "    waiting for a CPU (median)",
        sprintf("%.1f ms vs %.1f ms", r["startup_full_wait_ms"], r["startup_10_wait_ms"]),
        "(for reference)", ""
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(a) memory after start-up, %s stations", thousands(r["rss_stations"])),
        sprintf("%.1f MiB resident (10 st.: %.1f MiB)", r["rss_kib"] / 1024, r["rss10_kib"] / 1024),
        "(reported)", ""
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(b) train list, 500 trains, %d KB", r["trainlist_500_bytes"] / 1024),
        sprintf("%.2f ms", r["trainlist_500_ms"]), "< 10 ms", verdict(r["trainlist_500_ms"] < 10)
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(b) remaining tickets, 500 rows, %d KB", r["leftticket_500_bytes"] / 1024),
        sprintf("%.2f ms (string %.2f, cells %.2f)", r["leftticket_500_ms"], r["trainstring_ms"],
                r["seatcells_ms"]),
        "< 10 ms", verdict(r["leftticket_500_ms"] < 10)
    printf "%-46s %-36s %-16s %s\n", "(b) 500-train answer to painted rows (median)",
        sprintf("%.2f ms (on the CPU %.2f ms)", r["paint_500_ms"], r["paint_500_cpu_ms"]),
        "< 30 ms", verdict(r["paint_500_ms"] < 30)
    printf "%-46s %-36s %-16s %s\n", "(c) wait-time GET round trip vs curl (median)",
        sprintf("%.2f ms vs %.2f ms = %.2fx", r["roundtrip_ms"], r["curl_ms"],
                r["roundtrip_ms"] / r["curl_ms"]),
        "<= 1.5x", verdict(r["roundtrip_ms"] <= 1.5 * r["curl_ms"])
    printf "%-46s %-36s %-16s %s\n", "    first request, new TLS connection",
        sprintf("%.2f ms vs %.2f ms = %.2fx", r["roundtrip_first_ms"], r["curl_first_ms"],
                r["roundtrip_first_ms"] / r["curl_first_ms"]), "(for reference)", ""
    printf "%-46s %-36s %-16s %s\n", "(d) CPU while waiting for a 5 s answer",
        sprintf("%.0f ms of %.0f ms = %.2f%%", r["wait_cpu_ms"], r["wait_wall_ms"],
                100 * r["wait_cpu_ms"] / r["wait_wall_ms"]),
        "< 2%", verdict(r["wait_cpu_ms"] < 0.02 * r["wait_wall_ms"])
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(e) remaining tickets, %d KB vs %d KB, to painted", r["answer_large_bytes"] / 1024,
                r["answer_small_bytes"] / 1024),
        sprintf("%.2f ms vs %.2f ms = %.2fx", r["answer_large_ms"], r["answer_small_ms"],
                r["answer_large_ms"] / r["answer_small_ms"]),
        "<= 1.5x", verdict(r["answer_large_ms"] <= 1.5 * r["answer_small_ms"])
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(e) %.1f MB answer holds the event loop", r["answer_huge_bytes"] / 1048576),
        sprintf("%.1f ms (longest %.1f ms)", r["answer_huge_ms"], r["answer_huge_max_ms"]),
        "< 200 ms", verdict(r["answer_huge_max_ms"] < 200)
    printf "%-46s %-36s %-16s %s\n", "    500 KB also written into the hidden debug box",
        sprintf("%.1f ms", r["answer_large_boxed_ms"]), "(for reference)", ""
    printf "%-46s %-36s %-16s %s\n", "(e) CPU while a watch sleeps (5 s interval)",
        sprintf("%.0f ms of %.0f ms = %.2f%% (%d queries)", r["watch_cpu_ms"], r["watch_wall_ms"],
                100 * r["watch_cpu_ms"] / r["watch_wall_ms"], r["watch_queries"]),
        "< 1%", verdict(r["watch_cpu_ms"] < 0.01 * r["watch_wall_ms"])
    printf "%-46s %-36s %-16s %s\n", "(e) seats shown to panel open with captcha",
        sprintf("%.1f ms vs exchanges alone %.1f ms: +%.1f ms", r["seats_panel_ms"],
                r["seats_alone_ms"], r["seats_added_ms"]),
        "< +100 ms", verdict(r["seats_added_ms"] < 100)
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(f) %.1f MB remaining tickets: \"<<\", distinct tags", r["worst_seats_bytes"] / 1048576),
        sprintf("%.1f ms vs ordinary %.1f ms (CPU)", r["worst_seats_distinct_ms"],
                r["worst_seats_ordinary_ms"]),
        "< 200 ms", verdict(r["worst_seats_distinct_ms"] < 200)
    printf "%-46s %-36s %-16s %s\n", "    tags sharing their last part",
        sprintf("%.1f ms (CPU)", r["worst_seats_shared_ms"]), "< 200 ms",
        verdict(r["worst_seats_shared_ms"] < 200)
    printf "%-46s %-36s %-16s %s\n",
        sprintf("(f) %.1f MB train list: rows at one index", r["worst_trains_bytes"] / 1048576),
        sprintf("%.1f ms vs ordinary %.1f ms (CPU)", r["worst_trains_one_index_ms"],
                r["worst_trains_ordinary_ms"]),
        "< 200 ms", verdict(r["worst_trains_one_index_ms"] < 200)
    printf "%-46s %-36s %-16s %s\n",
        sprintf("    the ordinary list: %.1f MB, %d trains", r["worst_trains_ordinary_bytes"] / 1048576,
                r["worst_trains_ordinary_rows"]),
        sprintf("wall clock: %.1f ms vs %.1f ms", r["worst_trains_one_index_wall_ms"],
                r["worst_trains_ordinary_wall_ms"]), "(for reference)", ""
    split("0 5 8", rates, " ")
    for (n = 1; n <= 3; ++n) {
        k = "sale_" rates[n]
        goal = rates[n] == 0 ? "one order each" : "<= 1.15x floor"
        ok = r[k "_booked"] == r[k "_runs"] && r[k "_busiest_minute"] <= 60 &&
             r[k "_shortest_gap_ms"] >= 1000 && (rates[n] == 0 || r[k "_ratio"] <= 1.15)
        printf "%-46s %-36s %-16s %s\n",
            sprintf("(f) sale second to order taken, busy 0.%d", rates[n]),
            sprintf("%.1f s vs floor %.1f s = %.2fx (worst %.2fx)", r[k "_ms"] / 1000,
                    r[k "_floor_ms"] / 1000, r[k "_ratio"], r[k "_worst_ratio"]),
            goal, verdict(ok)
        printf "%-46s %-36s %-16s %s\n",
            sprintf("    %d/%d booked; busiest minute, shortest gap", r[k "_booked"], r[k "_runs"]),
            sprintf("%d requests, %d ms", r[k "_busiest_minute"], r[k "_shortest_gap_ms"]),
            "<= 60, >= 1000 ms", ""
    }
    for (rate = 5; rate <= 8; rate += 3) {
        k = "busy_" rate
        printf "%-46s %-36s %-16s %s\n",
            sprintf("(g) booking, busy rate 0.%d vs none", rate),
            sprintf("%d vs %d requests, %.0f vs %.0f s, %d/%d booked", r[k "_requests"],
                    r["busy_0_requests"], r[k "_seconds"], r["busy_0_seconds"], r[k "_booked"],
                    r[k "_runs"]),
            "all booked, repeat >= 1 s",
            verdict(r[k "_booked"] == r[k "_runs"] && r[k "_shortest_repeat_ms"] >= 990)
    }
}' "$results"
