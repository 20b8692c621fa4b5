#!/usr/bin/env bash
# Configures the project as a packager would, in throw-away directories: a
# back end whose libraries are missing stops the configuration and names the
# Debian packages, unless it is switched off; inside another project the
# tests are off and GoogleTest is not looked for.
# Usage: configure_test.sh SOURCE-DIR CMAKE
set -uo pipefail
source_dir="$1"
cmake="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# configure NAME EXPECTED-STATUS [cmake arguments...]; output in $work/NAME.log
configure() {
    local name="$1" expected="$2"
    shift 2
    # No .pc files at all: as on a machine without the -dev packages.
    PKG_CONFIG_LIBDIR="$work/no-pc-files" "$cmake" -S "$source_dir" -B "$work/$name" "$@" \
        >"$work/$name.log" 2>&1
    local status=$?
    if { [ "$expected" = fails ] && [ $status -eq 0 ]; } ||
       { [ "$expected" = succeeds ] && [ $status -ne 0 ]; }; then
        fail "$name: configuration should have $expected"
        sed 's/^/    /' "$work/$name.log" | tail -20
    fi
}

expect_in_log() {
    local name="$1" text="$2"
    grep -qF -- "$text" <(tr -s ' \n' ' ' <"$work/$name.log") ||
        fail "$name: the output does not say '$text'"
}

configure no-x11-libraries fails -DQUORLIN_TESTS=OFF
expect_in_log no-x11-libraries "libx11-dev libxft-dev libfontconfig-dev"
expect_in_log no-x11-libraries "-DQUORLIN_X11=OFF"

configure no-terminal-libraries fails -DQUORLIN_TESTS=OFF -DQUORLIN_X11=OFF
expect_in_log no-terminal-libraries "libncurses-dev"
expect_in_log no-terminal-libraries "-DQUORLIN_TERMINAL=OFF"

configure both-off succeeds -DQUORLIN_TESTS=OFF -DQUORLIN_X11=OFF -DQUORLIN_TERMINAL=OFF
grep -q "^QUORLIN_BENCH:BOOL=OFF" "$work/both-off/CMakeCache.txt" ||
    fail "both-off: benchmarks are not off by default"

# Inside another project, where the back ends' libraries are there.
mkdir -p "$work/outer"
cat >"$work/outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(outer LANGUAGES CXX)
add_subdirectory("$source_dir" quorlin)
CMAKE
if "$cmake" -S "$work/outer" -B "$work/outer-build" >"$work/outer.log" 2>&1; then
    grep -q "^QUORLIN_TESTS:BOOL=OFF" "$work/outer-build/CMakeCache.txt" ||
        fail "inside another project the tests are not off by default"
    ! grep -q "^GTest_DIR" "$work/outer-build/CMakeCache.txt" ||
        fail "inside another project GoogleTest was looked for"
else
    fail "inside another project the configuration failed"
    tail -20 "$work/outer.log"
fi

if [ $failures -eq 0 ]; then echo "configure: every case as expected"; fi
exit $((failures > 0))
