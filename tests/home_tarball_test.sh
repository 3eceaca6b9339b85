#!/usr/bin/env bash
# Runs the README's lines that unpack the release's tarball into ~/.local and
# remove it again, exactly as the README has them, in homes as users have
# them: with no ~/.local, with one holding other programs' files, with
# ~/.local/bin and ~/.local/share/man symlinks to folders elsewhere, and with
# ~/.local itself a symlink. The program must run from ~/.local/bin, and after
# the removal the home must be as before, byte for byte, symlinks included.
# Where something stands in the tarball's way (a symlink that leads nowhere,
# a file where it has a folder, a file of the user's own or an earlier
# version's where it has one), the unpacking must fail and leave it as it
# was, and the removal must keep it, saying so where it is a file, and fail;
# where a folder is read-only, the removal must fail, naming what it could
# not remove.
#
# Usage: tests/home_tarball_test.sh README BUILD
# where BUILD is a build folder holding the files the tarball is made of.
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"
export LC_ALL=C

readme=$1
build=$2

# The README's two commands: the line that unpacks, and the block under
# "Removing the tarball's files", which is run from the folder that holds
# the tarball.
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

# A tarball laid out as the release's: one top folder, then the package's
# files under their folders, all of these 0755.
top=${tarball%.tar.gz}
source=$(dirname -- "$readme")
mkdir -p "$work/pack/$top/bin" "$work/pack/$top/share/man/man1" \
    "$work/pack/$top/share/doc/digit-splitter"
cp "$build/digit-splitter" "$work/pack/$top/bin/"
gzip -9nc "$source/doc/digit-splitter.1" >"$work/pack/$top/share/man/man1/digit-splitter.1.gz"
gzip -9nc "$source/debian/changelog" >"$work/pack/$top/share/doc/digit-splitter/changelog.gz"
cp "$source/debian/copyright" "$work/pack/$top/share/doc/digit-splitter/"
chmod -R u=rwX,go=rX "$work/pack"
tar -C "$work/pack" --owner=0 --group=0 -czf "$work/$tarball" "$top"

# What is under the home $1, an entry to a line.
lines() { entries "$1" | tr '\0' '\n'; }

# Runs both commands in the home $2 that the command $1 set up. With $3 a
# path under the home, what is there stands in the tarball's way: the
# unpacking must fail and leave it as it was. With $3 "read-only PATH", PATH
# is made read-only after the unpacking: the removal must fail, naming
# what it cannot remove. Otherwise the program must run from ~/.local/bin.
# After the removal the home must be as before, but for what a read-only
# folder kept.
in_home() {
    local home=$work/home-$2 before
    rm -rf "$home"
    mkdir -p "$home"
    (cd "$home" && $1)
    before=$(lines "$home")
    local obstacle=${3-} read_only=""
    if [[ $obstacle == "read-only "* ]]; then
        read_only=${obstacle#read-only }
        obstacle=""
    fi
    if (cd "$work" && HOME=$home timeout 30 bash -c "$unpack") >"$work/log" 2>&1; then
        [ -z "$obstacle" ] || fail "the unpacking succeeded over ~/$obstacle"
    elif [ -z "$obstacle" ]; then
        fail "the unpacking failed: $(cat "$work/log")"
        return
    fi
    if [ -n "$obstacle" ]; then
        [ "$(grep -F -- " ./$obstacle -> " <<<"$before")" = "$(lines "$home" | grep -F -- " ./$obstacle -> ")" ] ||
            fail "the unpacking changed ~/$obstacle"
    elif [ "$(timeout 10 "$home/.local/bin/digit-splitter" <<<1234)" != "nr=1 2 3 4" ]; then
        fail "the program does not run from ~/.local/bin"
    fi
    for link in .local .local/bin .local/share/man; do
        if [[ $before == *"l 777 ./$link -> "* ]] && [ ! -L "$home/$link" ]; then
            fail "the unpacking replaced the symlink ~/$link with a folder"
        fi
    done
    if [ -n "$read_only" ]; then
        # Root writes into a folder whatever its mode: for root, the folder
        # is mounted read-only, in a mount namespace of the removal's own.
        local status=0
        if [ "$(id -u)" -ne 0 ]; then
            chmod a-w "$home/$read_only"
            (cd "$work" && HOME=$home timeout 30 bash -c "$removal") >"$work/log" 2>&1 || status=$?
            chmod u+w "$home/$read_only"
        else
            # shellcheck disable=SC2016 # expanded by the inner shell
            (cd "$work" && HOME=$home timeout 30 unshare --mount bash -c \
                'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && bash -c "$2"' \
                bash "$home/$read_only" "$removal") >"$work/log" 2>&1 || status=$?
        fi
        if [ "$status" -eq 0 ]; then
            fail "the removal succeeded, though it could not remove what ~/$read_only holds"
        elif ! grep -qF "${read_only#.local/}/" "$work/log"; then
            fail "the removal does not name what it could not remove: $(cat "$work/log")"
        fi
        return
    fi
    # A file in the tarball's way is kept, and said to be, and the removal
    # fails; else it succeeds.
    local status=0
    (cd "$work" && HOME=$home timeout 30 bash -c "$removal") >"$work/log" 2>&1 || status=$?
    if [ -n "$obstacle" ] && grep -qxF -- "$top/${obstacle#.local/}" <<<"$(tar -tzf "$work/$tarball")"; then
        verdict "the removal" "$status" "$(cat "$work/log")" "kept ~/$obstacle: it is not the tarball's"
    elif [ "$status" -ne 0 ]; then
        fail "the removal failed: $(cat "$work/log")"
    fi
    [ "$(lines "$home")" = "$before" ] ||
        fail "the home is not as before; before: $before; after: $(lines "$home")"
}

nothing() { :; }
others() {
    mkdir -p .local/bin .local/share/applications .local/share/man/man1
    chmod 0700 .local/share # as the XDG base directories ask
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
dangling_bin() {
    mkdir .local
    ln -s ../gone .local/bin
}
file_for_folder() {
    mkdir -p .local/share
    echo theirs >.local/share/doc
}
own_program() {
    mkdir -p .local/bin
    echo theirs >.local/bin/digit-splitter
}
earlier_version() {
    mkdir -p .local/bin
    { cat "$build/digit-splitter" && echo earlier; } >.local/bin/digit-splitter
    chmod 0755 .local/bin/digit-splitter
}

name='no .local'
in_home nothing none
name='a .local with other files'
in_home others others
name='symlinked .local/bin and .local/share/man'
in_home linked_folders linked-folders
name='a symlinked .local'
in_home linked_local linked-local
name='a .local/bin symlink that leads nowhere'
in_home dangling_bin dangling-bin .local/bin
name='a file where the tarball has a folder'
in_home file_for_folder file-for-folder .local/share/doc
name='a program of the user'"'"'s own at ~/.local/bin/digit-splitter'
in_home own_program own-program .local/bin/digit-splitter
name='an earlier version at ~/.local/bin/digit-splitter'
in_home earlier_version earlier-version .local/bin/digit-splitter
# Root mounts it read-only, with mount, which a minimal root lacks.
[ "$(id -u)" -ne 0 ] || command -v mount >/dev/null || abort "mount not found; install the Debian package mount"
if [ "$(id -u)" -ne 0 ] || unshare --mount true 2>"$work/unshare.log"; then
    name='a read-only .local/share/man'
    in_home nothing read-only 'read-only .local/share/man'
else
    echo "home_tarball_test.sh: the read-only ~/.local/share/man is left out: root cannot mount in a mount namespace of its own here: $(cat -- "$work/unshare.log")"
fi

finish "home tarball: the README's unpacking and removal, in homes of several shapes: each as before, nothing in the way replaced, what cannot be removed named"
