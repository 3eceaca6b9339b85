#!/usr/bin/env bash
# Installs the build BUILD into prefixes whose names hold bytes that trip up
# path handling, with unrelated files beside the prefix, in a folder that was
# there before and in folders the install made, then uninstalls it: every
# unrelated file must be left as it was, and nothing the install laid.
#
# Usage: tests/install_test.sh BUILD
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=(
    'café'
    'ünïcødé ✓'
    $'\xff\xfe not UTF-8'
    'p[1]'
    'p[1'
    'q]'
    'star*'
    'what?'
    'two  spaces'
    'semi;colon'
    'dollar$HOME'
    '(paren) #hash "quote"'
    $'new\nline'
    $'tab\there'
)

failures=0
fail() {
    printf 'FAIL [%q]: %s\n' "$name" "$1" >&2
    failures=$((failures + 1))
}

# Every path under $1 with, for files, a checksum of the contents, NUL-separated
# and sorted, so that any byte of any name counts.
snapshot() {
    (cd "$1" && find . -mindepth 1 -printf '%y %p\0' -type f -exec sha256sum --zero {} + | sort -z)
}

# Installs into the prefix $3 with DESTDIR $4 (may be empty), which lay the
# files in $1/$2, with unrelated files beside it, then in folders the install
# made, and, when $5 is "there", in a folder that was there before. Then
# uninstalls, removes those files and their folders and compares.
round_trip() {
    local root=$1 installed=$2 prefix=$3 destdir=$4 letters=${name%%[!a-z]*}
    mkdir -p "$root"
    # Beside the prefix, with names an over-eager match of it would take.
    echo beside >"$root/decoy"
    echo beside >"$root/${installed%%/*}-sibling"
    [ -z "$letters" ] || echo truncated >"$root/$letters"
    if [ "$5" = there ]; then
        mkdir -p "$root/$installed/share"
        echo before >"$root/$installed/share/there-before"
    fi
    local before
    before=$(snapshot "$root" | base64 -w0)

    if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" --strip >"$work/log" 2>&1; then
        fail "the install failed: $(cat "$work/log")"
        return
    fi
    [ "$("$root/$installed/bin/digit-splitter" <<<1234)" = "nr=1 2 3 4" ] ||
        fail "the installed program does not run"
    echo after >"$root/$installed/bin/other-program"
    mkdir "$root/$installed/share/doc/other"
    echo after >"$root/$installed/share/doc/other/file"
    if ! DESTDIR=$destdir cmake -P "$build/uninstall.cmake" "$prefix" >"$work/log" 2>&1; then
        fail "the uninstall failed: $(cat "$work/log")"
        return
    fi

    # Without the files put there since, and the folders holding just them,
    # all must be as it was: rmdir fails on a folder that is not empty.
    (
        cd "$root"
        rm "$installed/bin/other-program" "$installed/share/doc/other/file"
        rmdir "$installed/bin" "$installed/share/doc/other"
        if [ "$5" = there ]; then
            rmdir "$installed/share/doc"
        else
            rmdir -p "$installed/share/doc"
        fi
    ) 2>"$work/log" || fail "the uninstall left more than the unrelated files: $(cat "$work/log")"
    [ "$(snapshot "$root" | base64 -w0)" = "$before" ] ||
        fail "the install and uninstall left: $(cd "$root" && find . -mindepth 1 -printf '%p ')"
}

case_number=0
for name in "${names[@]}"; do
    case_number=$((case_number + 1))
    root=$work/$case_number
    round_trip "$root/prefix" "$name" "$root/prefix/$name" "" there
    round_trip "$root/new-prefix" "$name" "$root/new-prefix/$name" "" new
    round_trip "$root/destdir" "$name/usr/local" /usr/local "$root/destdir/$name" new
done

# A backslash is taken for a slash by CMake's install, which would lay the
# files elsewhere: the install refuses it before laying anything.
name='back\slash'
mkdir "$work/refused"
before=$(snapshot "$work/refused" | base64 -w0)
if cmake --install "$build" --prefix "$work/refused/$name" >"$work/log" 2>&1; then
    fail "the install was not refused"
elif ! grep -q 'takes the character \\ in a path for /' "$work/log"; then
    fail "the refusal does not name the character: $(cat "$work/log")"
fi
[ "$(snapshot "$work/refused" | base64 -w0)" = "$before" ] ||
    fail "the refused install laid $(cd "$work/refused" && find . -mindepth 1 -printf '%p ')"

[ "$failures" -eq 0 ] || exit 1
echo "install and uninstall: ${#names[@]} names in prefixes and DESTDIRs, every unrelated file kept, nothing left"
