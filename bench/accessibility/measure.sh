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
# Given a second build directory (of an earlier commit, configured the same
# way), its application runs in the same rounds as base-nobus, base-off and
# base-on. Then keys: F10 sent by XTEST to the frame's repaint seen by
# XDamage (key_probe.cpp), 200 keys a configuration in rotated rounds, with
#   noreader  the desktop's accessibility bus, no screen reader
#   flagged   a screen reader flagged, no key listener
#   reader    a screen reader flagged and a keystroke listener registered
#             with the registry (tests/accessibility/key_listener.py)
#   hung      a registry that takes the keys and never answers
#             (tests/accessibility/hung_registry.cpp)
# and last, the application's CPU ticks over an idle spell with Orca up
# (tests/accessibility/captured_orca.py, Debian's Orca).
# Usage: bench/accessibility/measure.sh [bench-build-dir] [runs] [idle-seconds]
#                                       [earlier-build-dir] [keys]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The build directory is the benchmark's own, configured here for it.
build="${1:-$root/build-bench}"
runs="${2:-15}"
idle="${3:-1}"
base_build="${4:-}"
keys="${5:-200}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target x11_probe quorlin-example quorlin-example-without-bridge \
    a11y_floor a11y_registration_probe a11y_hung_launcher a11y_key_probe a11y_hung_registry >/dev/null
probe="$build/bench/x11/x11_probe"
app="$build/quorlin-example"
without="$build/bench/accessibility/quorlin-example-without-bridge"
floor="$build/bench/accessibility/a11y_floor"
registration="$build/bench/accessibility/a11y_registration_probe"
hung="$build/bench/accessibility/a11y_hung_launcher"
key_probe="$build/bench/accessibility/a11y_key_probe"
hung_registry="$build/bench/accessibility/a11y_hung_registry"
tests="$root/tests/accessibility"
base_app=""
[ -n "$base_build" ] && base_app="$base_build/quorlin-example"
for f in "$probe" "$app" "$without" "$floor" "$registration" "$hung" "$key_probe" "$hung_registry" \
    ${base_app:+"$base_app"}; do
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

for bus in desktop hung registry; do
    dbus-daemon --session --nofork --print-address=1 >"$work/$bus" 2>/dev/null &
    pids+=($!)
done
for bus in desktop hung registry; do
    for _ in $(seq 100); do [ -s "$work/$bus" ] && break; sleep 0.05; done
done
desktop_bus="$(head -n1 "$work/desktop")"
hung_bus="$(head -n1 "$work/hung")"
registry_bus="$(head -n1 "$work/registry")"
"$hung_registry" "$registry_bus" >"$work/hung-registry.log" &
pids+=($!)
for _ in $(seq 100); do grep -q owned "$work/hung-registry.log" 2>/dev/null && break; sleep 0.05; done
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
[ -n "$base_app" ] && configs+=(base-nobus base-off base-on)
run_config() {
    local bus="$desktop_bus" program="$app"
    case "$1" in base-*) program="$base_app" ;; esac
    case "${1#base-}" in
        without) program="$without" ;;
        nobus) bus="unix:path=$work/no-such-bus" ;;
        on) reader true ;;
        hung) bus="$hung_bus" ;;
    esac
    DBUS_SESSION_BUS_ADDRESS="$bus" "$probe" --idle "$idle" "$program"
    [ "${1#base-}" = on ] && reader false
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

# Keys: the same count for each configuration, in rotated rounds.
key_rounds=4
per_round=$(( (keys + key_rounds - 1) / key_rounds ))
key_config() {
    local listener=""
    case "$1" in
        flagged) reader true ;;
        reader)
            reader true
            DBUS_SESSION_BUS_ADDRESS="$desktop_bus" /usr/bin/python3 "$tests/key_listener.py" pass \
                >"$work/listener.log" 2>/dev/null &
            listener=$!
            for _ in $(seq 200); do grep -q registered "$work/listener.log" 2>/dev/null && break; sleep 0.05; done
            # The registry tells the application of listeners by a signal.
            sleep 0.5
            ;;
    esac
    if [ "$1" = hung ]; then
        mkdir -p "$work/runtime"
        env -u DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS="$registry_bus" XDG_RUNTIME_DIR="$work/runtime" \
            "$key_probe" --each "$per_round" "$app"
    else
        DBUS_SESSION_BUS_ADDRESS="$desktop_bus" "$key_probe" --each "$per_round" "$app"
    fi
    if [ -n "$listener" ]; then
        kill "$listener" 2>/dev/null || true
        wait "$listener" 2>/dev/null || true
        [ -s "$work/listener.log" ] && echo "listener_saw=$(grep -c '^press F10' "$work/listener.log")"
        reader false
    fi
    [ "$1" = flagged ] && reader false
    return 0
}
key_configs=(noreader flagged reader hung)
for i in $(seq "$key_rounds"); do
    n=${#key_configs[@]}
    for k in $(seq 0 $((n - 1))); do
        who="${key_configs[$(( (k + i) % n ))]}"
        key_config "$who" | sed "s/^/$i $who /" >>"$work/keys"
    done
done

# Orca up on the desktop bus, in a home of its own, speech to a file.
orca_home="$work/orca-home"
mkdir -p "$orca_home/data/orca" "$orca_home/config" "$orca_home/cache" "$orca_home/runtime"
chmod 700 "$orca_home/runtime"
python3 - "$orca_home/data/orca/user-settings.conf" <<'PY'
import json, sys
profile = {"profile": ["Default", "default"], "speechServerFactory": "captured_orca",
           "speechServerInfo": None, "enableSpeech": True, "enableKeyEcho": True,
           "enableBraille": False, "enableBrailleMonitor": False, "enableSound": False,
           "enableTutorialMessages": False, "firstStart": False}
json.dump({"general": dict(profile, startingProfile=["Default", "default"]),
           "profiles": {"default": profile}, "pronunciations": {}, "keybindings": {}},
          open(sys.argv[1], "w"))
PY
orca_idle=$(( idle > 3 ? idle : 3 ))
if command -v orca >/dev/null; then
    reader true
    (cd "$orca_home" && exec env -u AT_SPI_BUS_ADDRESS HOME="$orca_home" XDG_DATA_HOME="$orca_home/data" \
        XDG_CONFIG_HOME="$orca_home/config" XDG_CACHE_HOME="$orca_home/cache" \
        XDG_RUNTIME_DIR="$orca_home/runtime" GSETTINGS_BACKEND=memory \
        SPEECHD_ADDRESS="unix_socket:$orca_home/no-speechd" SPEECHD_CMD=/bin/false \
        QUORLIN_SPEECH_FILE="$orca_home/speech" PYTHONPATH="$tests" \
        DBUS_SESSION_BUS_ADDRESS="$desktop_bus" /usr/bin/python3 "$tests/captured_orca.py" \
        >"$work/orca.log" 2>&1) &
    orca=$!
    pids+=($orca)
    sleep 5
    ticks() { awk '{ sub(/.*\) /, ""); split($0, f, " "); print f[12] + f[13] }' "/proc/$1/stat"; }
    for i in $(seq 3); do
        kill -0 "$orca" 2>/dev/null || { echo "measure: Orca ended; see its log" >&2; cat "$work/orca.log" >&2; break; }
        spoken=$(wc -l <"$orca_home/speech" 2>/dev/null || echo 0)
        # Ticks while Orca meets the window (it reads the tree), then idle.
        DBUS_SESSION_BUS_ADDRESS="$desktop_bus" "$app" >/dev/null 2>&1 &
        a=$!
        sleep 3
        t0=$(ticks "$a")
        sleep "$orca_idle"
        t1=$(ticks "$a")
        now=$(wc -l <"$orca_home/speech" 2>/dev/null || echo 0)
        kill "$a"
        wait "$a" 2>/dev/null || true
        echo "$i orca first_3s_ticks=$t0 idle_${orca_idle}s_ticks=$((t1 - t0)) orca_spoke_lines=$((now - spoken)) orca_alive=$(kill -0 "$orca" 2>/dev/null && echo 1 || echo 0)" \
            >>"$work/orca"
    done
    # Keys with Orca as the listener, after the rounds above.
    kill -0 "$orca" 2>/dev/null &&
        DBUS_SESSION_BUS_ADDRESS="$desktop_bus" "$key_probe" "$per_round" "$app" | sed "s/^/keys with Orca: /" >>"$work/orca"
    kill "$orca" 2>/dev/null || true
    reader false
fi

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

echo
echo "keys: F10 sent (XTEST) to the frame's repaint reported (XDamage), ms; $key_rounds rounds rotated"
awk -v order="noreader flagged reader hung" '
function sortv(a, n,    i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
function med(a, n) { sortv(a, n); return n == 0 ? -1 : (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2) }
$3 ~ /^key_ms=/ {
    who = $2; v = substr($3, 8) + 0
    all[who, ++na[who]] = v
    if (!((who, $1) in seen)) { seen[who, $1] = 1; first[who, ++nf[who]] = v }
    else rest[who, ++nr[who]] = v
}
$3 ~ /^key_first_ms=/ { for (f = 3; f <= NF; f++) if ($f ~ /^missed=/) missed[$2] += substr($f, 8) }
$3 ~ /^listener_saw=/ { saw[$2] += substr($3, 14) }
END {
    printf "%-9s %5s %8s %8s %8s %10s %11s %7s\n", "config", "keys", "median", "worst", "p99", "1st/run", "worst-rest", "missed"
    nw = split(order, w, " ")
    for (j = 1; j <= nw; j++) {
        c = w[j]; n = na[c]
        for (i = 1; i <= n; i++) a[i] = all[c, i]
        m = med(a, n); worst = a[n]; p99 = a[int(n * 0.99) > 0 ? int(n * 0.99) : 1]
        delete a
        for (i = 1; i <= nf[c]; i++) a[i] = first[c, i]
        fm = med(a, nf[c]); delete a
        rw = 0; for (i = 1; i <= nr[c]; i++) if (rest[c, i] > rw) rw = rest[c, i]
        medians[c] = m
        printf "%-9s %5d %8.2f %8.2f %8.2f %10.2f %11.2f %7d\n", c, n, m, worst, p99, fm, rw, missed[c]
    }
    if (medians["noreader"] > 0)
        printf "median ratios to noreader: flagged %.2f  reader %.2f  hung %.2f\n", medians["flagged"] / medians["noreader"], medians["reader"] / medians["noreader"], medians["hung"] / medians["noreader"]
    if ("reader" in saw) printf "the listener was handed %d F10 presses\n", saw["reader"]
}' "$work/keys"
echo
hung_asked=$(grep -c '^key' "$work/hung-registry.log" || true)
echo "the hung registry was handed $hung_asked key events over $key_rounds runs"
if [ -s "$work/orca" ]; then
    echo
    echo "Orca up: the application's CPU ticks (utime+stime, /proc/PID/stat; $(getconf CLK_TCK) a second)"
    cat "$work/orca"
fi
