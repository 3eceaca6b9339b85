# shellcheck shell=bash
# What the shell tests share, sourced by each before anything else:
#   source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"
# It sets the shell's strict mode, makes the work folder `work`, removed when
# the test exits however it ends (after before_exit), and keeps the count of the failures that
# fail() reports, verdict() judges and finish() ends the test by.
set -euo pipefail

# The test's own folder for whatever it makes. When the test exits, however
# it ends, before_exit runs and then the folder is removed; a test that starts
# what would outlive it (a server, a release) defines before_exit to end it.
work=$(mktemp -d)
before_exit() { :; }
trap 'before_exit; rm -rf "$work"' EXIT

failures=0
# Reports the failure $*, naming the test and the case `name` where the test
# sets one, and counts it; the test goes on.
fail() {
    printf '%s: FAIL: %s%s\n' "${0##*/}" "${name:+[${name@Q}] }" "$*" >&2
    failures=$((failures + 1))
}

# Reports the failure $* and ends the test, where what follows depends on
# what failed.
abort() {
    fail "$@"
    exit 1
}

# Judges a run, named $1, of a check that ended with the status $2 having
# printed $3: it must have passed when $4 is "pass", and otherwise failed,
# saying $4.
verdict() {
    local run=$1 status=$2 output=$3 says=$4
    if [ "$says" = pass ]; then
        [ "$status" -eq 0 ] || fail "$run: the check failed (status $status): $output"
    elif [ "$status" -eq 0 ] || [[ $output != *"$says"* ]]; then
        fail "$run: expected a failure saying \"$says\", got (status $status): $output"
    fi
}

# Ends the test: with status 1 when anything failed, or else saying $1.
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$1"
}

# What is under the folder $1, each entry ended by a NUL and sorted: every
# path with its type, mode and symlink target, and every file's checksum; a
# folder that is not there is named as such.
entries() {
    if [ -d "$1" ]; then
        (cd -- "$1" && find . -mindepth 1 -printf '%y %m %p -> %l\0' -type f -exec sha256sum --zero {} + |
            LC_ALL=C sort -z)
    else
        printf 'no folder %s\0' "$1"
    fi
}
# The same on one line, in base64, so that any byte of any name counts and two
# snapshots compare as strings.
snapshot() { entries "$1" | base64 -w0; }
