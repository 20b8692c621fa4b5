#!/usr/bin/env bash
# The Wayland back end against the raw wayland-client + shm + pixman +
# FreeType floor, side by side: runs the floor and quorlin-example
# interleaved in one headless sway and prints the medians and their ratios,
# with the ratio within each round (the two back to back) beside them, as
# the machine's speed drifts between runs.
# Usage: bench/wayland/measure.sh [bench-build-dir] [runs] [idle-seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The build directory is the benchmark's own, configured here for it.
build="${1:-$root/build-bench}"
runs="${2:-15}"
idle="${3:-2}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target wayland_probe wayland_floor quorlin-example >/dev/null
probe="$build/bench/wayland/wayland_probe"
floor="$build/bench/wayland/wayland_floor"
app="$build/quorlin-example"
for f in "$probe" "$floor" "$app"; do
    [ -x "$f" ] || { echo "measure: $f is not built (cmake --build $build)" >&2; exit 2; }
done

work="$(mktemp -d)"
sway_pid=""
cleanup() {
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# sway refuses to run as root: then it runs as nobody, in a directory nobody owns.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
as=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$runtime"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
cat >"$work/config" <<CONFIG
output HEADLESS-1 resolution 1280x1024 position 0 0
for_window [app_id=".*"] floating enable
xwayland disable
CONFIG
chmod 644 "$work/config"
chmod 755 "$work"
XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "${as[@]}" sway -c "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 200); do
    ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1 && ls "$runtime"/wayland-? >/dev/null 2>&1 && break
    sleep 0.05
done
export XDG_RUNTIME_DIR="$runtime"
export SWAYSOCK="$(ls "$runtime"/sway-ipc.*.sock)"
export WAYLAND_DISPLAY="$(basename "$(ls "$runtime"/wayland-? | head -n1)")"
until swaymsg -t get_version >/dev/null 2>&1; do sleep 0.05; done
unset DISPLAY

export QUORLIN_BACKEND=wayland

# Round trips before the first paint: the wl_display.sync requests a program
# sends before it first attaches a buffer (wl_display_roundtrip sends one
# too), read from the library's own log in a run of its own, untimed.
round_trips() {
    local log="$work/debug.log" pid
    WAYLAND_DEBUG=1 "$1" >/dev/null 2>"$log" &
    pid=$!
    for _ in $(seq 200); do
        grep -q 'attach(wl_buffer' "$log" && break
        sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk '/attach\(wl_buffer/ { shown = 1; exit }
         /wl_display@1\.sync\(/ { n++ }
         END { print shown ? n + 0 : "-" }' "$log"
}
floor_trips="$(round_trips "$floor")"
app_trips="$(round_trips "$app")"

for i in $(seq "$runs"); do
    # Interleaved, alternating which goes first, so drift hits both alike.
    if (( i % 2 )); then order="floor app"; else order="app floor"; fi
    for who in $order; do
        if [ "$who" = floor ]; then program="$floor"; else program="$app"; fi
        echo "$who $("$probe" --idle "$idle" "$program")" >>"$work/results"
    done
done

awk -v runs="$runs" -v measures="start_ms popup_ms close_ms rss_kb idle_ticks threads libs" \
    -f "$root/bench/paired_medians.awk" "$work/results"
printf "%-12s %12s %12s   (before the first paint)\n" round_trips "$floor_trips" "$app_trips"
