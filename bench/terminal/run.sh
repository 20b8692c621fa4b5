#!/usr/bin/env bash
# Builds the terminal benchmark and runs it: the application against the
# ncurses reference, interleaved on a pseudo-terminal, medians and ratios.
#   bench/terminal/run.sh [build-dir] [runs] [idle-seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
runs="${2:-21}"
idle="${3:-1}"
if (( runs < 15 )); then
  echo "run.sh: at least 15 runs for a median worth reading" >&2
  exit 2
fi
"$root/scripts/setup" bench >&2
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The build says nothing unless it fails; then its last lines say why.
echo "run.sh: building in $build" >&2
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target terminal_bench; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run.sh: the build failed (above); bench/terminal needs ncursesw and libvterm" >&2
  exit 1
fi
"$build/bench/terminal/terminal_bench" "$runs" "$(( idle * 1000 ))"
