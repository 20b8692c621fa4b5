#!/usr/bin/env bash
# Runs a test command with one program it needs hidden from the PATH (every
# other program stays reachable). Without CI it must be skipped; under
# CI=true it must fail, naming the program.
# Usage: without_program.sh PROGRAM COMMAND [ARGUMENTS...]
set -uo pipefail
program="$1"
shift

mirrors="$(mktemp -d)"
trap 'rm -rf "$mirrors"' EXIT
# Each PATH entry that holds the program is replaced by a mirror of its
# other files; the rest stay as they are.
path=""
n=0
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
    if [ -e "$dir/$program" ]; then
        n=$((n + 1))
        mirror="$mirrors/$n"
        mkdir "$mirror"
        find "$dir/" -mindepth 1 -maxdepth 1 ! -name "$program" -exec ln -s -t "$mirror" {} +
        dir="$mirror"
    fi
    path="${path:+$path:}$dir"
done
if PATH="$path" command -v "$program" >/dev/null; then
    echo "FAILED: $program is still on the PATH" >&2
    exit 1
fi

# Both runs name it the same way; the status tells a skip (0 for a gtest
# program, 77 for a script) from a failure.
named="\b$program\b.* is not installed"
failures=0
skipped="$(PATH="$path" env -u CI "$@" 2>&1)"
status=$?
if { [ $status -ne 0 ] && [ $status -ne 77 ]; } || ! grep -q "$named" <<<"$skipped"; then
    echo "FAILED: without CI the test was not skipped for want of $program (status $status):"
    echo "$skipped"
    failures=1
fi
failed="$(PATH="$path" CI=true "$@" 2>&1)"
status=$?
if [ $status -eq 0 ] || [ $status -eq 77 ] || ! grep -q "$named" <<<"$failed"; then
    echo "FAILED: under CI=true the test did not fail naming $program (status $status):"
    echo "$failed"
    failures=1
fi
if [ $failures -eq 0 ]; then
    echo "without $program: skipped, and under CI=true failed (status $status) with:"
    grep "$named" <<<"$failed" | head -1
fi
exit $failures
