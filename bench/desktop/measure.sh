#!/usr/bin/env bash
# A settings portal that never answers against none at all: quorlin-example
# on one Xvfb with openbox and a private session bus, interleaved rounds, the
# time from exec to the frame painted (the X11 probe's start_ms). The "floor"
# runs have the bus but no portal on it; the "app" runs have the tests' hung
# portal stand-in owning the portal's name. The reads of the desktop's
# settings must wait for nothing before the first paint, so the two should
# not differ.
# Usage: bench/desktop/measure.sh [bench-build-dir] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
runs="${2:-30}"
"$root/scripts/setup" bench >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target x11_probe quorlin-example >/dev/null
probe="$build/bench/x11/x11_probe"
app="$build/quorlin-example"
stand_ins="$root/tests/desktop/stand_ins.py"
for f in "$probe" "$app"; do
    [ -x "$f" ] || { echo "measure: $f is not built" >&2; exit 2; }
done

work="$(mktemp -d)"
pids=()
portal_pid=""
cleanup() {
    [ -n "$portal_pid" ] && kill "$portal_pid" 2>/dev/null || true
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

# A bus of our own with no service directories: nothing is started on it
# but what this script starts.
cat >"$work/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
mkfifo "$work/bus-address"
dbus-daemon --config-file "$work/bus.conf" --nofork --print-address=3 3>"$work/bus-address" &
pids+=($!)
read -r address <"$work/bus-address"
export DBUS_SESSION_BUS_ADDRESS="$address"
export XDG_CURRENT_DESKTOP=GNOME QUORLIN_BACKEND=x11
unset SESSION_MANAGER AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY

# The stand-in quits when its input closes: fed from a pipe held open here.
mkfifo "$work/portal-in"
exec 4<>"$work/portal-in"
start_portal() {
    : >"$work/portal-out"
    /usr/bin/python3 "$stand_ins" hung-portal <&4 >"$work/portal-out" 2>"$work/portal-err" &
    portal_pid=$!
    for _ in $(seq 200); do grep -q '^ready' "$work/portal-out" && return; sleep 0.02; done
    echo "measure: the hung portal did not start: $(tail -n3 "$work/portal-err")" >&2
    exit 2
}
stop_portal() {
    grep -q '^call' "$work/portal-out" || echo "measure: the application never asked the portal" >&2
    kill "$portal_pid"
    wait "$portal_pid" 2>/dev/null || true
    portal_pid=""
}

for i in $(seq "$runs"); do
    # Interleaved, alternating which goes first, so drift hits both alike.
    if (( i % 2 )); then order="floor app"; else order="app floor"; fi
    for who in $order; do
        [ "$who" = app ] && start_portal
        echo "$who $("$probe" --idle 0 "$app")" >>"$work/results"
        [ "$who" = app ] && stop_portal
    done
done

echo "floor: no portal on the session bus; app: a portal that never answers"
awk -v runs="$runs" -v measures="start_ms popup_ms close_ms" \
    -f "$root/bench/paired_medians.awk" "$work/results"
