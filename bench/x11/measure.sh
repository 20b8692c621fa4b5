#!/usr/bin/env bash
# The X11 back end against the raw Xlib + Xft floor, side by side: runs the
# floor and quorlin-example interleaved on one Xvfb with openbox and prints
# the medians and their ratios. The machine's speed drifts between runs, so
# the ratio within each round (the two programs back to back) is given too.
# Then a few rounds more with a library loaded into each program that counts
# its round trips to the server until the first paint; those runs are not
# timed, as the counting itself takes time. With an idle spell of 0 the
# right press comes the moment the frame shows, while the application still
# renders its glyphs for the first menu.
# With QUORLIN_ROUND_TRIP_LOG=FILE, FILE gets each program's round trips of
# the first counted round: the request waited on and the calls that waited,
# functions of the programs themselves named from their symbols.
# Usage: bench/x11/measure.sh [bench-build-dir] [runs] [idle-seconds]
set -euo pipefail
log="${QUORLIN_ROUND_TRIP_LOG:-}"
unset QUORLIN_ROUND_TRIP_LOG  # the counter's own switch, for the logged runs only
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The build directory is the benchmark's own, configured here for it.
build="${1:-$root/build-bench}"
runs="${2:-30}"
idle="${3:-5}"
"$root/scripts/setup" bench >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target x11_probe x11_floor x11_round_trips \
    quorlin-example >/dev/null
probe="$build/bench/x11/x11_probe"
counter="$build/bench/x11/x11_round_trips.so"
floor="$build/bench/x11/x11_floor"
app="$build/quorlin-example"
for f in "$probe" "$floor" "$app" "$counter"; do
    [ -f "$f" ] || { echo "measure: $f is not built" >&2; exit 2; }
done

work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
"$probe" --wm-ready

export QUORLIN_BACKEND=x11
for i in $(seq "$runs"); do
    # Interleaved, alternating which goes first, so drift hits both alike.
    if (( i % 2 )); then order="floor app"; else order="app floor"; fi
    for who in $order; do
        if [ "$who" = floor ]; then program="$floor"; else program="$app"; fi
        echo "$who $("$probe" --idle "$idle" "$program")" >>"$work/results"
    done
done

# A frame "object(+0xoffset)[address]" of a measured program, whose own
# functions are not in its dynamic symbols, named from its full symbols. The
# system's libraries have no more symbols than backtrace has read already.
name_frames() {
    local line object offset
    while IFS= read -r line; do
        if [[ "$line" =~ ^([^\(]+)\(\+(0x[0-9a-f]+)\) && "$line" != /lib/* &&
            "$line" != /usr/* ]]; then
            object="${BASH_REMATCH[1]}"
            offset="${BASH_REMATCH[2]}"
            echo "    $(addr2line -f -C -e "$object" "$offset" 2>/dev/null | head -n1) ($object)"
        elif [[ "$line" == "round trip "* ]]; then
            echo "$line"
        else
            echo "    $line"
        fi
    done
}

counted=3
[ -n "$log" ] && : >"$log"
for i in $(seq "$counted"); do
    for who in floor app; do
        if [ "$who" = floor ]; then program="$floor"; else program="$app"; fi
        if [ -n "$log" ] && (( i == 1 )); then
            echo "$who $(QUORLIN_ROUND_TRIP_LOG=1 "$probe" --idle 0 --round-trips "$counter" \
                "$program" 2>"$work/trips")" >>"$work/counted"
            { echo "== $who"; name_frames <"$work/trips"; } >>"$log"
        else
            echo "$who $("$probe" --idle 0 --round-trips "$counter" "$program")" >>"$work/counted"
        fi
    done
done

awk -v runs="$runs" -v measures="start_ms popup_ms close_ms rss_kb idle_ticks objects" \
    -f "$root/bench/paired_medians.awk" "$work/results"
echo
awk -v runs="$counted" -v measures="round_trips" -f "$root/bench/paired_medians.awk" \
    "$work/counted"
