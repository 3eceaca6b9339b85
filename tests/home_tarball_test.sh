#!/usr/bin/env bash
# Runs the README's lines that unpack the release's tarball into ~/.local and
# remove it again, exactly as the README has them, in homes as users have
# them: with no ~/.local, with one holding other programs' files, with
# ~/.local/bin and ~/.local/share/man symlinks to folders elsewhere, and with
# ~/.local itself a symlink. The program must run from ~/.local/bin, and after
# the removal the home must be as before, byte for byte, symlinks included.
#
# Usage: tests/home_tarball_test.sh README BUILD
# where BUILD is a build folder holding the files the tarball is made of.
set -euo pipefail
export LC_ALL=C

readme=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    printf 'FAIL [%s]: %s\n' "$name" "$1" >&2
    failures=$((failures + 1))
}

# The README's two commands: the line that unpacks, and the block under
# "Removing the tarball's files".
unpack=$(grep -o 'mkdir -p ~/\.local && tar [^`]*' "$readme")
fence='```'
removal=$(sed -n "/^## Removing the tarball's files/,/^## /p" "$readme" |
    sed -n "/^${fence}sh\$/,/^${fence}\$/p" | sed '1d;$d')
tarball=$(grep -o 'digit-splitter-[^ ]*-linux-[^ ]*\.tar\.gz' <<<"$unpack")
if [ -z "$unpack" ] || [ -z "$removal" ] || [ -z "$tarball" ]; then
    name=README
    fail "the unpacking line or the removal block is not where this test looks for them"
    exit 1
fi

# A tarball laid out as the release's: one top folder, then the installed
# files under their folders, all of these 0755.
top=${tarball%.tar.gz}
mkdir -p "$work/pack/$top/bin" "$work/pack/$top/share/man/man1" \
    "$work/pack/$top/share/doc/digit-splitter"
cp "$build/digit-splitter" "$work/pack/$top/bin/"
cp "$build/doc/digit-splitter.1.gz" "$work/pack/$top/share/man/man1/"
cp "$build/packaging/copyright" "$build/packaging/changelog.gz" \
    "$work/pack/$top/share/doc/digit-splitter/"
chmod -R u=rwX,go=rX "$work/pack"
tar -C "$work/pack" --owner=0 --group=0 -czf "$work/$tarball" "$top"

# Every path under the home $1, with its type, its symlink's target and its
# file's checksum.
snapshot() {
    (cd "$1" && find . -mindepth 1 -printf '%y %m %p -> %l\0' \
        -type f -exec sha256sum --zero {} + | sort -z | tr '\0' '\n')
}

# Runs both commands in the home $2 that the command $1 set up.
in_home() {
    local home=$work/home-$2 before
    rm -rf "$home"
    mkdir -p "$home"
    (cd "$home" && $1)
    before=$(snapshot "$home")
    if ! (cd "$work" && HOME=$home timeout 30 bash -c "$unpack") >"$work/log" 2>&1; then
        fail "the unpacking failed: $(cat "$work/log")"
        return
    fi
    [ "$(timeout 10 "$home/.local/bin/digit-splitter" <<<1234)" = "nr=1 2 3 4" ] ||
        fail "the program does not run from ~/.local/bin"
    for link in .local .local/bin .local/share/man; do
        if [[ $before == *"l 777 ./$link -> "* ]] && [ ! -L "$home/$link" ]; then
            fail "the unpacking replaced the symlink ~/$link with a folder"
        fi
    done
    (HOME=$home timeout 30 bash -c "$removal") >"$work/log" 2>&1 || true
    [ "$(snapshot "$home")" = "$before" ] ||
        fail "the home is not as before; before: $before; after: $(snapshot "$home")"
}

nothing() { :; }
others() {
    mkdir -p .local/bin .local/share/applications .local/share/man/man1
    echo theirs >.local/bin/other
    echo theirs >.local/share/man/man1/other.1
}
linked_folders() {
    mkdir -p bin data/man/man5 .local/share
    echo theirs >bin/other
    ln -s ../bin .local/bin
    ln -s ../../data/man .local/share/man
}
linked_local() {
    mkdir -p elsewhere/bin
    echo theirs >elsewhere/bin/other
    ln -s elsewhere .local
}

name='no .local'
in_home nothing none
name='a .local with other files'
in_home others others
name='symlinked .local/bin and .local/share/man'
in_home linked_folders linked-folders
name='a symlinked .local'
in_home linked_local linked-local

[ "$failures" -eq 0 ] || exit 1
echo "home tarball: the README's unpacking and removal, in four homes: each as before"
