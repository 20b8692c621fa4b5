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
for i in $(seq "$runs"); do
    # Interleaved, alternating which goes first, so drift hits both alike.
    if (( i % 2 )); then order="floor app"; else order="app floor"; fi
    for who in $order; do
        if [ "$who" = floor ]; then program="$floor"; else program="$app"; fi
        echo "$who $("$probe" --idle "$idle" "$program")" >>"$work/results"
    done
done

awk -v runs="$runs" '
function median(list, n,    i, j, t, a) {
    n = split(list, a, " ")
    if (n == 0) return "-"
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    who = $1
    round = int((NR - 1) / 2)  # the floor and the app, one after the other
    for (f = 2; f <= NF; f++) {
        split($f, kv, "=")
        if (kv[2] != "-") {
            values[who, kv[1]] = values[who, kv[1]] " " kv[2]
            in_round[round, who, kv[1]] = kv[2]
        } else missing[who, kv[1]]++
    }
    rounds = round + 1
}
END {
    printf "%d interleaved runs each, medians; paired: the median of app/floor within a round\n", runs
    printf "%-12s %12s %12s %8s %8s\n", "measure", "floor", "app", "ratio", "paired"
    n = split("start_ms popup_ms close_ms rss_kb idle_ticks threads libs", keys, " ")
    for (k = 1; k <= n; k++) {
        key = keys[k]
        f = median(values["floor", key]); a = median(values["app", key])
        ratio = (f != "-" && a != "-" && f + 0 > 0) ? sprintf("%.2fx", a / f) : "-"
        list = ""
        for (r = 0; r < rounds; r++)
            if (((r, "floor", key) in in_round) && ((r, "app", key) in in_round) && in_round[r, "floor", key] + 0 > 0)
                list = list " " in_round[r, "app", key] / in_round[r, "floor", key]
        p = median(list)
        paired = p != "-" ? sprintf("%.2fx", p) : "-"
        printf "%-12s %12s %12s %8s %8s", key, f, a, ratio, paired
        if (missing["app", key]) printf "   (app: %d runs without it)", missing["app", key]
        printf "\n"
    }
}' "$work/results"
