#!/usr/bin/env bash
# Fails when a layer includes one it must not see: arrows point down only.
set -uo pipefail
root="$1"
status=0

# forbid DIR PATTERN WHY [ALLOWED]
forbid() {
    local dir="$1" pattern="$2" why="$3" allowed="${4:-^$}"
    local hits
    hits=$(grep -rnHE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pattern)" "$root/$dir" \
           --include='*.h' --include='*.cpp' 2>/dev/null | grep -vE "$allowed")
    if [ -n "$hits" ]; then
        echo "$why:"
        echo "$hits" | sed "s|$root/||"
        status=1
    fi
}

public_header='"framework/afxwin\.h"'
forbid app "window_system/|display/|framework/" "the application sees only the framework's public header" "$public_header"
forbid frame "window_system/|display/|framework/" "the application sees only the framework's public header" "$public_header"
forbid common "window_system/|display/|framework/" "the shared identifiers need nothing"
forbid platform/window_system "framework/" "the window system does not know the framework"
forbid platform/framework "display/" "the framework does not know the back ends"
for backend in headless x11 terminal wayland text kit; do
    forbid "platform/display/$backend" "window_system/|framework/" "a back end sees the back-end interface only"
done
forbid platform/display/include "window_system/|framework/" "the back-end interface stands alone"
# The kit's UTF-8 and clock are leaves the bridge shares with the back ends
# (offsets a reader counts, the wait's deadlines); they know no back end.
forbid platform/accessibility "framework/|display/|X11/|xcb/|wayland-|curses|term\\.h" \
    "the accessibility bridge sees the window system's public face, the geometry, UTF-8 and the clock only" \
    '"display/(geometry|kit/utf8|kit/clock)\.h"'
for leaf in include/display/kit/utf8.h utf8.cpp include/display/kit/clock.h clock.cpp; do
    forbid "platform/display/kit/$leaf" '.*"' "UTF-8 and the clock, which every layer may reach, include nothing of the house" \
        '"display/kit/(utf8|clock)\.h"'
done
forbid platform/loader "window_system/|display/|framework/|accessibility/|desktop/|bus/|startup/" \
    "the loader stands alone, so that every layer that opens a library at run time may use it"
forbid platform/startup "display/(x11|wayland|terminal|headless|text)/|X11/|xcb/|wayland-" \
    "start-up picks a back end from the table and asks it through the back-end interface only"
for below in app frame common platform/framework platform/window_system platform/display; do
    forbid "$below" "accessibility/" "only start-up wires the accessibility bridge in"
done
forbid platform/desktop "framework/|display/|accessibility/|X11/|xcb/|wayland-|curses|term\\.h" \
    "the desktop services see the window system's public face, the bus and XSMP only" \
    'X11/(SM|ICE)/'
forbid platform/bus "framework/|display/|accessibility/|desktop/|X11/|xcb/|wayland-" \
    "the bus kit sees the window system's wait only"
forbid platform/bus "window_system/" "the bus kit sees the window system's wait only" \
    '"window_system/wait_sources\.h"'
for below in app frame common platform/framework platform/window_system platform/display \
    platform/accessibility; do
    forbid "$below" "desktop/" "only start-up wires the desktop services in"
done
for below in app frame common platform/framework platform/window_system platform/display; do
    forbid "$below" "bus/" "the bus kit serves those beside the window system, not those under it"
done

if [ $status -eq 0 ]; then echo "layers: every include points down"; fi
exit $status
