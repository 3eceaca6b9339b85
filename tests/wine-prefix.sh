#!/usr/bin/env bash
# Makes the tests' wine prefix and starts, for the tests to share, wine's
# server and the services it starts along with the first program. Started
# by a test's program instead, they would keep its standard streams open and
# the test would wait for them to end. The server stops, and the services
# with it, once no program has run for PERSISTENCE seconds. They outlive the
# tests, so they are given no descriptor of the tests': a lock that the
# release running the tests holds, say, would stay held until they end.
#
# Usage: tests/wine-prefix.sh WINE WINESERVER PERSISTENCE LOG
# with WINEPREFIX and the rest of wine's settings in the environment.
set -euo pipefail

wine=$1
wineserver=$2
persistence=$3
log=$4

for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    [ "$fd" -le 2 ] || exec {fd}>&-
done
# Fails, showing what wine said, when the command "$@" does, but for the
# status $1.
run() {
    local accepted=$1 status=0
    shift
    "$@" </dev/null >>"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne "$accepted" ]; then
        cat -- "$log" >&2
        echo "wine-prefix: $* failed with status $status" >&2
        exit 1
    fi
}

: >"$log"
# The server starts in the prefix's folder; wineboot fills it.
mkdir -p -- "$WINEPREFIX"
# 2: a server of this prefix runs already, which the tests share.
run 2 "$wineserver" "-p$persistence"
run 0 "$wine" wineboot --init
