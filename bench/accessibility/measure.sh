#!/usr/bin/env bash
# What the accessibility bridge costs, interleaved in one run on one Xvfb with
# openbox and private session buses:
#   without  the application built without the bridge
#   nobus    with the bridge, no session bus (the root window still names the
#            accessibility bus, as the launcher leaves it)
#   off      with the bridge, the desktop's accessibility bus up, no screen reader
#   on       with the bridge, a screen reader flagged (the bridge registers)
#   hung     with the bridge, an org.a11y.Bus that never answers
# each timed by the X11 probe (exec to first paint, popup, close, peak RSS,
# CPU over an idle spell), with ratios against "without": of the medians and
# the median of the ratios within each round. Then the bus's share alone:
# the raw sd-bus floor against the application, from exec to the registry
# announcing it and a first read of its tree, and peak RSS.
# Usage: bench/accessibility/measure.sh [bench-build-dir] [runs] [idle-seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The build directory is the benchmark's own, configured here for it.
build="${1:-$root/build-bench}"
runs="${2:-15}"
idle="${3:-1}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target x11_probe quorlin-example quorlin-example-without-bridge \
    a11y_floor a11y_registration_probe a11y_hung_launcher >/dev/null
probe="$build/bench/x11/x11_probe"
app="$build/quorlin-example"
without="$build/bench/accessibility/quorlin-example-without-bridge"
floor="$build/bench/accessibility/a11y_floor"
registration="$build/bench/accessibility/a11y_registration_probe"
hung="$build/bench/accessibility/a11y_hung_launcher"
for f in "$probe" "$app" "$without" "$floor" "$registration" "$hung"; do
    [ -x "$f" ] || { echo "measure: $f is not built (cmake --build $build)" >&2; exit 2; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
"$probe" --wm-ready
unset AT_SPI_BUS_ADDRESS

for bus in desktop hung; do
    dbus-daemon --session --nofork --print-address=1 >"$work/$bus" 2>/dev/null &
    pids+=($!)
done
for bus in desktop hung; do
    for _ in $(seq 100); do [ -s "$work/$bus" ] && break; sleep 0.05; done
done
desktop_bus="$(head -n1 "$work/desktop")"
hung_bus="$(head -n1 "$work/hung")"
DBUS_SESSION_BUS_ADDRESS="$hung_bus" "$hung" >"$work/hung.log" &
pids+=($!)
for _ in $(seq 100); do grep -q owned "$work/hung.log" 2>/dev/null && break; sleep 0.05; done

# The launcher turns IsEnabled on with ScreenReaderEnabled and leaves it on.
reader() {
    local names="ScreenReaderEnabled"
    [ "$1" = false ] && names="ScreenReaderEnabled IsEnabled"
    for name in $names; do
        DBUS_SESSION_BUS_ADDRESS="$desktop_bus" dbus-send --session --print-reply \
            --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
            string:org.a11y.Status "string:$name" "variant:boolean:$1" >/dev/null
    done
}
# Started once, as on a desktop: the launcher and its bus are up before any run.
reader false
# The accessibility bus itself, up before any run as on a desktop.
DBUS_SESSION_BUS_ADDRESS="$desktop_bus" dbus-send --session --print-reply \
    --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null

export QUORLIN_BACKEND=x11
configs=(without nobus off on hung)
run_config() {
    local bus="$desktop_bus" program="$app"
    case "$1" in
        without) program="$without" ;;
        nobus) bus="unix:path=$work/no-such-bus" ;;
        on) reader true ;;
        hung) bus="$hung_bus" ;;
    esac
    DBUS_SESSION_BUS_ADDRESS="$bus" "$probe" --idle "$idle" "$program"
    [ "$1" = on ] && reader false
    return 0
}
for i in $(seq "$runs"); do
    # Rotated each round, so drift and caches hit every configuration alike.
    n=${#configs[@]}
    for k in $(seq 0 $((n - 1))); do
        who="${configs[$(( (k + i) % n ))]}"
        echo "$i $who $(run_config "$who")" >>"$work/results"
    done
done

reader true
for i in $(seq "$runs"); do
    if (( i % 2 )); then order="floor app"; else order="app floor"; fi
    for who in $order; do
        if [ "$who" = floor ]; then program="$floor"; else program="$app"; fi
        echo "$i $who $(DBUS_SESSION_BUS_ADDRESS="$desktop_bus" "$registration" "$program")" \
            >>"$work/registration"
    done
done
reader false

report() {
    awk -v base="$2" -v keys="$3" -v order="$4" '
    function median(list,    n, i, j, t, a) {
        n = split(list, a, " ")
        if (n == 0) return "-"
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
        round = $1; who = $2; rounds[round] = 1
        for (f = 3; f <= NF; f++) {
            split($f, kv, "=")
            if (kv[2] != "-" && kv[1] != "status") { values[who, kv[1]] = values[who, kv[1]] " " kv[2]; at[round, who, kv[1]] = kv[2] }
        }
    }
    END {
        nk = split(keys, k, " "); nw = split(order, w, " ")
        printf "%-14s", "measure"
        for (j = 1; j <= nw; j++) printf " %10s", w[j]
        printf "   ratios to %s (medians | paired)\n", base
        for (i = 1; i <= nk; i++) {
            printf "%-14s", k[i]
            for (j = 1; j <= nw; j++) printf " %10s", median(values[w[j], k[i]])
            printf "  "
            for (j = 1; j <= nw; j++) {
                if (w[j] == base) continue
                b = median(values[base, k[i]]); a = median(values[w[j], k[i]])
                list = ""
                for (r in rounds) if (((r, base, k[i]) in at) && ((r, w[j], k[i]) in at) && at[r, base, k[i]] + 0 > 0)
                    list = list " " at[r, w[j], k[i]] / at[r, base, k[i]]
                p = median(list)
                printf " %s %s|%s", w[j], (b + 0 > 0 && a != "-") ? sprintf("%.2f", a / b) : "-", p != "-" ? sprintf("%.2f", p) : "-"
            }
            printf "\n"
        }
    }' "$1"
}
echo "$runs interleaved runs of each; medians"
report "$work/results" without "start_ms popup_ms close_ms rss_kb idle_ticks" "${configs[*]}"
echo
echo "the bus's share: raw sd-bus floor against the application, a screen reader flagged"
report "$work/registration" floor "registered_ms read_ms rss_kb" "floor app"
