#!/usr/bin/env bash
# Sets up and builds into `build` (the folder every other section of the README uses), starts the
# stand-in ticketing service, then the client pointed at it. Stops with a message when the
# stand-in cannot listen, instead of opening a client that can reach nothing.
# With ZEMBRIT_RUN_CHECK=1 the client runs under the offscreen platform with the test-only start
# check plugin, which ends it once the window is up (its stations loaded, no notice) and a captcha
# picture came from the stand-in; the script exits with its status. For checks of a fresh system.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
port=18443
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
check="${ZEMBRIT_RUN_CHECK:-}"
targets=(zembrit zembrit-sim)
if [ -n "$check" ]; then targets+=(zembritstartcheck); fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

out="$(mktemp)"
"$build/sim/zembrit-sim" "$port" >"$out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -f "$out"' EXIT
# The stand-in says when it serves; it ends at once when it cannot listen.
for _ in $(seq 100); do
    grep -q '^zembrit-sim: serving' "$out" && break
    if ! kill -0 "$sim" 2>/dev/null; then
        cat "$out" >&2
        echo "run.sh: the stand-in service could not listen on 127.0.0.1:$port (is another" \
             "stand-in, or another program, using that port? \`ss -ltnp | grep $port\` names it)." \
             "The client was not started." >&2
        exit 1
    fi
    sleep 0.1
done
grep -q '^zembrit-sim: serving' "$out" || {
    cat "$out" >&2
    echo "run.sh: the stand-in service did not start within 10 s; the client was not started." >&2
    exit 1
}
cat "$out"
if [ -n "$check" ]; then
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$build/tests/plugins" \
        QT_QPA_GENERIC_PLUGINS=zembritstartcheck ZEMBRIT_STARTCHECK_CAPTCHA=picture \
        timeout 120 "$build/zembrit"
    exit $?
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the client under xvfb-run (invisible)." >&2
    xvfb-run -a "$build/zembrit"
else
    "$build/zembrit"
fi
