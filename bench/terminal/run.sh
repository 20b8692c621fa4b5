#!/usr/bin/env bash
# Builds the terminal benchmark and runs it: the application against the
# ncurses reference, interleaved on a pseudo-terminal, medians and ratios.
#   bench/terminal/run.sh [build-dir] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-bench}"
runs="${2:-21}"
if (( runs < 15 )); then
  echo "run.sh: at least 15 runs for a median worth reading" >&2
  exit 2
fi
"$root/scripts/setup" bench >&2
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORLIN_BENCH=ON -DQUORLIN_TESTS=OFF >/dev/null
cmake --build "$build" -j --target terminal_bench >/dev/null
"$build/bench/terminal/terminal_bench" "$runs"
