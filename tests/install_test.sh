#!/usr/bin/env bash
# Installs the build BUILD into prefixes whose names hold bytes that trip up
# path handling, with unrelated files beside the prefix, in a folder that was
# there before and in folders the install made, then uninstalls it: every
# unrelated file must be left as it was, and nothing the install laid. Then
# the same for paths the kernel resolves otherwise than their text reads (a
# prefix that is a symlink, `..` after a symlink), for folders swapped or
# re-made and files replaced between the install and the uninstall, for
# prefixes CMake would trim, the prefix /, DESTDIR with a relative prefix,
# for paths the uninstall cannot read and paths longer than the system takes,
# for a full and a read-only disk and read-only records, for installs killed
# half-way and at once, an install and an uninstall at once, and for a build
# of the source tree SOURCE, compiled by CXX, whose build folder and source
# tree are moved before the uninstall.
#
# Usage: tests/install_test.sh BUILD SOURCE CXX
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"
export LC_ALL=C # the system's messages, as the checks below spell them

build=$(realpath -- "$1")
if [ "$2" = --in-private-mounts ]; then
    # The cases on disks of their own, run by this script itself in a mount
    # namespace of its own, in the caller's folder, which the caller removes
    # once the namespace and its mounts have gone.
    rmdir -- "$work"
    trap - EXIT
    work=$3
else
    source=$2
    cxx=$3
fi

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
    "dollar\$HOME"
    '(paren) #hash "quote"'
    $'new\nline'
    $'tab\there'
    '_CPack_Packages'
)

# Says whether what is under $1 is as the snapshot $2 (in base64) shows it.
unchanged() {
    [ "$(snapshot "$1")" = "$2" ]
}

# Says whether the program $1 runs as it should, within a deadline.
runs() {
    [ "$(timeout 10 "$1" <<<1234)" = "nr=1 2 3 4" ]
}

# Says whether the output in $work/log says $1, wherever CMake broke its lines.
says() {
    tr -s '\n ' '  ' <"$work/log" | grep -qF -- "$1"
}

# Installs to and uninstalls from the prefix $1, the output in $work/log.
install_to() {
    cmake --install "$build" --prefix "$1" --strip >"$work/log" 2>&1
}
uninstall_from() {
    cmake -P "$build/uninstall.cmake" "$1" >"$work/log" 2>&1
}

# Someone else's install, under the folder $1.
their_files() {
    mkdir -p "$1/bin" "$1/share/doc/digit-splitter" "$1/share/man/man1"
    printf '#!/bin/sh\necho theirs\n' >"$1/bin/digit-splitter"
    chmod 0755 "$1/bin/digit-splitter"
    echo theirs >"$1/share/doc/digit-splitter/copyright"
    echo theirs | gzip -9n >"$1/share/doc/digit-splitter/changelog.gz"
    echo theirs | gzip -9n >"$1/share/man/man1/digit-splitter.1.gz"
}

# On a full disk, a reinstall fails, naming the reason, and leaves the earlier
# install as it was and running; the uninstall then undoes all of it. An
# install to a read-only disk, or with a read-only folder of records, fails,
# naming the reason, and its record is undone. The prefix / lays under /.
# Run in a mount namespace of its own.
on_disks_of_their_own() {
    local disk=$work/disk read_only=$work/read-only before
    mkdir "$disk" "$read_only"
    mount -t tmpfs -o size=16m,mode=0755 tmpfs "$disk"
    mount -t tmpfs -o ro,mode=0755 tmpfs "$read_only"

    name='a full disk'
    if ! install_to "$disk/usr"; then
        fail "the first install failed: $(cat "$work/log")"
        return
    fi
    head -c 32M /dev/zero >"$disk/filler" 2>/dev/null || true
    before=$(snapshot "$disk/usr")
    # Full, then with room for half the program.
    local room
    for room in 0 $(($(stat -c %s "$build/digit-splitter") / 2)); do
        truncate --size=-"$room" "$disk/filler"
        if install_to "$disk/usr"; then
            fail "the install with $room bytes free succeeded"
        elif ! says 'No space left on device'; then
            fail "the failure with $room bytes free does not name its reason: $(cat "$work/log")"
        fi
        runs "$disk/usr/bin/digit-splitter" || fail "the earlier install no longer runs"
        unchanged "$disk/usr" "$before" ||
            fail "the failed install changed the earlier one: $(cd "$disk/usr" && find . -printf '%m %s %p ')"
    done
    rm "$disk/filler"
    uninstall_from "$disk/usr" || fail "the uninstall failed: $(cat "$work/log")"
    [ ! -e "$disk/usr" ] || fail "the uninstall left $(cd "$disk" && find usr -printf '%p ')"

    # The build's folder of records read-only: the install cannot take its
    # lock, and says why.
    name='a read-only folder of records'
    mkdir -p "$build/install-records"
    mount --bind "$build/install-records" "$build/install-records"
    mount -o remount,bind,ro "$build/install-records"
    if install_to "$disk/unrecorded"; then
        fail "the install succeeded"
    elif ! says 'Read-only file system'; then
        fail "the failure does not name its reason: $(cat "$work/log")"
    fi
    [ ! -e "$disk/unrecorded" ] || fail "the install laid $(cd "$disk" && find unrecorded -printf '%p ')"
    umount "$build/install-records"

    # The prefix /, in a root of its own: this machine's /usr and /etc in it
    # read-only, the build at its path, and the rest a small file system.
    # The install lays under /, not in the folder it runs in.
    name='the prefix /'
    local root=$work/root folder left
    mkdir "$root"
    mount -t tmpfs -o mode=0755 tmpfs "$root"
    mkdir -p "$root/usr" "$root/etc" "$root/proc" "$root/bin" "$root/cwd" "$root$build"
    ln -s usr/lib "$root/lib"
    ln -s usr/lib64 "$root/lib64"
    for folder in usr etc; do
        mount --bind "/$folder" "$root/$folder"
        mount -o remount,bind,ro "$root/$folder"
    done
    mount --bind "$build" "$root$build"
    mount -t proc proc "$root/proc"
    # shellcheck disable=SC2016 # expanded by the shell in the root
    if ! chroot "$root" sh -c 'cd /cwd && cmake --install "$0" --prefix / --strip' "$build" \
        >"$work/log" 2>&1; then
        fail "the install failed: $(cat "$work/log")"
    elif ! runs "$root/bin/digit-splitter"; then
        fail "the program is not in /bin"
    fi
    [ -z "$(ls -A "$root/cwd")" ] || fail "the install laid in the folder it ran in"
    # shellcheck disable=SC2016
    chroot "$root" sh -c 'cd /cwd && cmake -P "$0/uninstall.cmake" /' "$build" >"$work/log" 2>&1 ||
        fail "the uninstall failed: $(cat "$work/log")"
    left=$(cd "$root" && find bin cwd -mindepth 1 -printf '%p ' && if [ -e share ]; then echo share; fi)
    [ -z "$left" ] || fail "the uninstall left $left"

    name='a read-only disk'
    if install_to "$read_only/usr"; then
        fail "the install to a read-only disk succeeded"
    elif ! says 'Read-only file system'; then
        fail "the failure does not name its reason: $(cat "$work/log")"
    fi
    uninstall_from "$read_only/usr" || fail "the uninstall after the failed install failed: $(cat "$work/log")"
}
if [ "$2" = --in-private-mounts ]; then
    on_disks_of_their_own
    [ "$failures" -eq 0 ]
    exit
fi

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
    before=$(snapshot "$root")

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
    [ "$(snapshot "$root")" = "$before" ] ||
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
before=$(snapshot "$work/refused")
if cmake --install "$build" --prefix "$work/refused/$name" >"$work/log" 2>&1; then
    fail "the install was not refused"
elif ! grep -q 'takes the character \\ in a path for /' "$work/log"; then
    fail "the refusal does not name the character: $(cat "$work/log")"
fi
[ "$(snapshot "$work/refused")" = "$before" ] ||
    fail "the refused install laid $(cd "$work/refused" && find . -mindepth 1 -printf '%p ')"

# A prefix through symlinks in a loop is refused with the system's reason.
name='a loop of symlinks'
ln -s loop-b "$work/refused/loop-a"
ln -s loop-a "$work/refused/loop-b"
before=$(snapshot "$work/refused")
if install_to "$work/refused/loop-a/p"; then
    fail "the install was not refused"
elif ! says 'Too many levels of symbolic links'; then
    fail "the refusal does not name its reason: $(cat "$work/log")"
fi
unchanged "$work/refused" "$before" ||
    fail "the refused install laid $(cd "$work/refused" && find . -mindepth 1 -printf '%p ')"

# A prefix with `..` after a symlink: the kernel takes the `..` from the
# folder the symlink leads to, and so must the install and the uninstall.
# Someone else's files at the place the text of the prefix names stay as they
# are.
name='x/../p'
w=$work/dot-dot
mkdir -p "$w/elsewhere/deep"
ln -s elsewhere/deep "$w/x"
their_files "$w/p"
before=$(snapshot "$w/p")
if ! install_to "$w/x/../p"; then
    fail "the install failed: $(cat "$work/log")"
elif ! runs "$w/elsewhere/p/bin/digit-splitter"; then
    fail "the program is not where the kernel takes the prefix to be"
fi
uninstall_from "$w/x/../p" || fail "the uninstall failed: $(cat "$work/log")"
[ ! -e "$w/elsewhere/p" ] || fail "the uninstall left $(cd "$w/elsewhere" && find p -printf '%p ')"
unchanged "$w/p" "$before" || fail "someone else's files at $w/p changed"

# A prefix that is a symlink: the install lays in the folder it leads to.
# Once it leads to someone else's folder, an uninstall through it finds no
# record of an install there and leaves that folder alone.
name='a symlink for a prefix'
w=$work/symlink
mkdir -p "$w/ours"
their_files "$w/theirs"
ln -s ours "$w/prefix"
if ! install_to "$w/prefix"; then
    fail "the install failed: $(cat "$work/log")"
elif ! runs "$w/ours/bin/digit-splitter"; then
    fail "the program is not in the folder the prefix leads to"
fi
before=$(snapshot "$w/theirs")
ln -sfn theirs "$w/prefix"
uninstall_from "$w/prefix" && fail "the uninstall from the other folder succeeded"
unchanged "$w/theirs" "$before" || fail "someone else's files behind the symlink changed"
ln -sfn ours "$w/prefix"
uninstall_from "$w/prefix" || fail "the uninstall failed: $(cat "$work/log")"
[ -z "$(ls -A "$w/ours")" ] || fail "the uninstall left $(cd "$w/ours" && find . -printf '%p ')"

# Folders of an install swapped before the uninstall: bin for a symlink to
# someone else's, and share/doc/digit-splitter for a folder of theirs at the
# same path. The uninstall keeps the files in them, saying so for each, and
# fails, keeping its record; once the folders are put back, it removes the
# rest.
name='swapped folders'
w=$work/swapped
their_files "$w/theirs"
doc=share/doc/digit-splitter
if ! install_to "$w/prefix"; then
    fail "the install failed: $(cat "$work/log")"
else
    mv "$w/prefix/bin" "$w/our-bin"
    ln -s ../theirs/bin "$w/prefix/bin"
    mv "$w/prefix/$doc" "$w/our-doc"
    cp -a "$w/theirs/$doc" "$w/prefix/$doc"
    before=$(snapshot "$w/theirs")
    before_doc=$(snapshot "$w/prefix/$doc")
    if uninstall_from "$w/prefix"; then
        fail "the uninstall through swapped folders succeeded"
    else
        for kept in "bin/digit-splitter (\"$w/prefix/bin\" is a symlink now)" \
            "$doc/copyright (\"$w/prefix/$doc\" is another folder now" \
            "$doc/changelog.gz (\"$w/prefix/$doc\" is another folder now"; do
            says "Keeping: $w/prefix/$kept" ||
                fail "the uninstall does not say: Keeping: $w/prefix/$kept: $(cat "$work/log")"
        done
    fi
    unchanged "$w/theirs" "$before" || fail "someone else's files behind the symlink changed"
    unchanged "$w/prefix/$doc" "$before_doc" || fail "someone else's files in the new folder changed"
    [ ! -e "$w/prefix/share/man/man1/digit-splitter.1.gz" ] ||
        fail "the uninstall kept the manual page, whose folders are as the install left them"
    rm "$w/prefix/bin" && mv "$w/our-bin" "$w/prefix/bin"
    rm -r "${w:?}/prefix/$doc" && mv "$w/our-doc" "$w/prefix/$doc"
    uninstall_from "$w/prefix" || fail "the uninstall run again failed: $(cat "$work/log")"
    [ ! -e "$w/prefix" ] || fail "the uninstall run again left $(cd "$w" && find prefix -printf '%p ')"
fi

# What others may do to an install's prefix before its uninstall: re-make a
# folder (which ext4 gives the inode number just freed) and put their program
# in it, lay another file in the program's place by rename, as dpkg does, or
# write into the program. What is there then is not what the install laid:
# the uninstall keeps it, saying so, and fails; it removes the rest.
remade_folder() {
    rm -r "${1:?}/bin"
    mkdir "$1/bin"
    printf '#!/bin/sh\necho theirs\n' >"$1/bin/digit-splitter"
}
replaced_file() {
    printf '#!/bin/sh\necho theirs\n' >"$1/bin/.new"
    mv "$1/bin/.new" "$1/bin/digit-splitter"
}
rewritten_file() {
    printf '#!/bin/sh\necho theirs\n' >"$1/bin/digit-splitter"
}
for tamper in remade_folder replaced_file rewritten_file; do
    name=$tamper
    w=$work/$tamper
    if ! install_to "$w/prefix"; then
        fail "the install failed: $(cat "$work/log")"
        continue
    fi
    "$tamper" "$w/prefix"
    before=$(snapshot "$w/prefix/bin")
    if uninstall_from "$w/prefix"; then
        fail "the uninstall succeeded"
    elif ! says "Keeping: $w/prefix/bin/digit-splitter"; then
        fail "the uninstall does not say it keeps the program's place: $(cat "$work/log")"
    fi
    unchanged "$w/prefix/bin" "$before" || fail "the uninstall changed what others laid in bin"
    [ ! -e "$w/prefix/share" ] || fail "the uninstall left $(cd "$w/prefix" && find share -printf '%p ')"
done

# A folder the install made, re-made by someone else and then installed
# into again, is theirs: the uninstall leaves it, though empty by then.
name='a re-made folder installed into'
w=$work/remade-reinstalled
if ! { install_to "$w/prefix" && rm -r "$w/prefix/bin" && mkdir "$w/prefix/bin" &&
    install_to "$w/prefix"; }; then
    fail "the installs failed: $(cat "$work/log")"
else
    uninstall_from "$w/prefix" || fail "the uninstall failed: $(cat "$work/log")"
    [ "$(cd "$w/prefix" && find . -mindepth 1 -printf '%p ')" = "./bin " ] ||
        fail "the uninstall left $(cd "$w/prefix" && find . -mindepth 1 -printf '%p ') where only bin stays"
fi

# The prefix is taken byte for byte, though CMake trims white space at its
# end and a slash at the end of each folder's rules: it lays there, not
# where the trimmed text points, and someone else's files there stay as
# they are.
suffixes=(' ' $'\t' $'\r' '//')
for i in "${!suffixes[@]}"; do
    suffix=${suffixes[$i]}
    name="a prefix ending in $suffix"
    w=$work/exact-$i
    their_files "$w/p"
    [ "$suffix" != // ] || rm -r "$w/p"
    before=$(snapshot "$w")
    if ! install_to "$w/p$suffix"; then
        fail "the install failed: $(cat "$work/log")"
        continue
    fi
    runs "$w/p$suffix/bin/digit-splitter" || fail "the program is not in the prefix as given"
    uninstall_from "$w/p$suffix" || fail "the uninstall failed: $(cat "$work/log")"
    unchanged "$w" "$before" || fail "the install and uninstall left $(cd "$w" && find . -printf '%p ')"
done

# With DESTDIR, a relative prefix names no place: the install refuses it,
# as CMake's own install of a file does, before anything is laid.
name='DESTDIR and a relative prefix'
w=$work/relative
mkdir -p "$w/stage"
if (cd "$w" && DESTDIR=$w/stage cmake --install "$build" --prefix usr) >"$work/log" 2>&1; then
    fail "the install succeeded"
elif ! says 'is relative'; then
    fail "the refusal does not say why: $(cat "$work/log")"
fi
[ "$(cd "$w" && find . -mindepth 1)" = ./stage ] ||
    fail "the refused install laid $(cd "$w" && find . -printf '%p ')"

# An uninstall that cannot see into a folder of the install, as a user to
# whom it is not readable: it fails, naming the path and the system's reason,
# and keeps its record, so that once the folder can be read it removes the
# rest. Root reads every folder, so root runs it without that power.
name='a folder the uninstall cannot read'
w=$work/unreadable
unprivileged=()
# shellcheck disable=SC2054 # setpriv's list of capabilities
[ "$(id -u)" -ne 0 ] || unprivileged=(setpriv --bounding-set=-dac_override,-dac_read_search)
if ! install_to "$w/prefix"; then
    fail "the install failed: $(cat "$work/log")"
else
    chmod 0 "$w/prefix/share/doc/digit-splitter"
    if "${unprivileged[@]}" cmake -P "$build/uninstall.cmake" "$w/prefix" >"$work/log" 2>&1; then
        fail "the uninstall succeeded"
    elif ! says "$w/prefix/share/doc/digit-splitter/copyright': Permission denied"; then
        fail "the uninstall does not name the path and the reason: $(cat "$work/log")"
    fi
    chmod 0755 "$w/prefix/share/doc/digit-splitter"
    uninstall_from "$w/prefix" || fail "the uninstall run again failed: $(cat "$work/log")"
    [ ! -e "$w/prefix" ] || fail "the uninstall run again left $(cd "$w" && find prefix -printf '%p ')"
fi

# A path longer than the system takes: a prefix longer than PATH_MAX is
# refused before anything is laid; a folder name longer than NAME_MAX fails
# the install once the folders before it are made, which it then removes.
# Either way the system's reason is named.
w=$work/long
mkdir -p "$w"
long=$w/made
for _ in $(seq 17); do
    long+=/$(printf 'x%.0s' $(seq 250))
done
too_long_name=$w/made/deeper/$(printf 'y%.0s' $(seq 300))/p
for name in 'a prefix longer than PATH_MAX' 'a folder name longer than NAME_MAX'; do
    prefix=$long
    [[ $name != *NAME_MAX ]] || prefix=$too_long_name
    if install_to "$prefix"; then
        fail "the install succeeded"
    elif ! says 'File name too long'; then
        fail "the failure does not name its reason: $(cat "$work/log")"
    fi
    [ ! -e "$w/made" ] || fail "the failed install left the folders it made"
done

# An install and an uninstall of one build at once take turns: each
# succeeds, whichever goes first.
name='an install and an uninstall at once'
w=$work/turns
for round in 1 2 3 4 5; do
    install_to "$w/prefix" || fail "round $round: the install failed: $(cat "$work/log")"
    cmake --install "$build" --prefix "$w/prefix" >"$work/log.install" 2>&1 &
    installing=$!
    cmake -P "$build/uninstall.cmake" "$w/prefix" >"$work/log.uninstall" 2>&1 ||
        fail "round $round: the uninstall failed: $(cat "$work/log.uninstall")"
    wait "$installing" || fail "round $round: the install failed: $(cat "$work/log.install")"
done
if [ -e "$w/prefix" ]; then
    uninstall_from "$w/prefix" || fail "the last uninstall failed: $(cat "$work/log")"
fi

# Installs killed half-way, as Ctrl-C kills a command with all it started,
# at moments through their run: first with nothing installed, then over an
# earlier install, which must run after each. Wherever they stopped, the
# uninstall then removes all they laid.
name='installs killed half-way'
w=$work/killed
kill_install() {
    setsid cmake --install "$build" --prefix "$w/prefix" --strip >/dev/null 2>&1 &
    sleep "$1"
    kill -KILL -- "-$!" 2>/dev/null || true
    wait "$!" || true
}
for delay in 0.005 0.01 0.02 0.03 0.04; do
    kill_install "$delay"
done
if ! install_to "$w/prefix"; then
    fail "the install failed: $(cat "$work/log")"
else
    for delay in 0.005 0.01 0.02 0.03 0.04 0.05; do
        kill_install "$delay"
        runs "$w/prefix/bin/digit-splitter" || fail "the earlier install no longer runs ($delay s)"
    done
    # One killed while the program lies under its temporary name, then one
    # that runs to its end, which removes what was left half-laid.
    deadline=$((SECONDS + 30))
    left=""
    while [ -z "$left" ] && [ "$SECONDS" -lt "$deadline" ]; do
        setsid cmake --install "$build" --prefix "$w/prefix" --strip >/dev/null 2>&1 &
        while kill -0 "$!" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
            if compgen -G "$w/prefix/bin/digit-splitter.digit-splitter-new.*" >/dev/null; then
                kill -KILL -- "-$!" 2>/dev/null || true
                break
            fi
        done
        wait "$!" || true
        if compgen -G "$w/prefix/bin/digit-splitter.digit-splitter-new.*" >/dev/null; then
            left=yes
        fi
    done
    [ -n "$left" ] || fail "no install was caught with the program half-laid in 30 s"
    if ! install_to "$w/prefix"; then
        fail "the install after them failed: $(cat "$work/log")"
    else
        left=$(cd "$w" && find prefix -name '*.digit-splitter-new.*' -printf '%p ')
        [ -z "$left" ] || fail "the install after them left $left"
    fi
fi
uninstall_from "$w/prefix" || fail "the uninstall failed: $(cat "$work/log")"
[ ! -e "$w/prefix" ] || fail "the uninstall left $(cd "$w" && find prefix -printf '%p ')"

# A second build of the source tree, for installs from two builds at once
# and for a build whose folder and source tree are moved.
w=$work/second
mkdir -p "$w/source"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$w/source" -xf -
if ! { cmake -S "$w/source" -B "$w/build" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx" &&
    cmake --build "$w/build" --target digit-splitter; } >"$work/log" 2>&1; then
    name='a second build'
    fail "the copy of the source tree could not be built: $(cat "$work/log")"
else
    # With the program built but not its manual page and the rest, the
    # install refuses, naming what is missing, before anything is laid.
    name='a build not made whole'
    if cmake --install "$w/build" --prefix "$w/unbuilt" >"$work/log" 2>&1; then
        fail "the install succeeded"
    elif ! says 'digit-splitter.1.gz" has not been built'; then
        fail "the failure does not name what is missing: $(cat "$work/log")"
    fi
    [ ! -e "$w/unbuilt" ] || fail "the refused install laid $(cd "$w" && find unbuilt -printf '%p ')"
    name='a second build'
    cmake --build "$w/build" >"$work/log" 2>&1 ||
        fail "the copy of the source tree could not be built: $(cat "$work/log")"
    # Three installs at once to one prefix, two from one build and one from
    # the other, a few times over: each succeeds, and the program runs.
    name='installs at once'
    for round in 1 2 3; do
        pids=()
        for from in "$build" "$build" "$w/build"; do
            cmake --install "$from" --prefix "$w/together" --strip >"$work/log.${#pids[@]}" 2>&1 &
            pids+=($!)
        done
        for i in "${!pids[@]}"; do
            wait "${pids[$i]}" || fail "round $round: an install failed: $(cat "$work/log.$i")"
        done
        runs "$w/together/bin/digit-splitter" || fail "round $round: the program does not run"
    done
    # Each file there is the one build's or the other's. The first build's
    # uninstall removes its own and keeps the other's, failing where there
    # are any; the second's then removes the rest, and the first's, run
    # again where it failed, the folders it made.
    if ! cmake -P "$build/uninstall.cmake" "$w/together" >"$work/log" 2>&1; then
        says "Keeping: $w/together/" ||
            fail "the first uninstall failed, keeping nothing: $(cat "$work/log")"
        again=yes
    fi
    cmake -P "$w/build/uninstall.cmake" "$w/together" >"$work/log" 2>&1 ||
        fail "the second uninstall failed: $(cat "$work/log")"
    if [ -n "${again-}" ]; then
        cmake -P "$build/uninstall.cmake" "$w/together" >"$work/log" 2>&1 ||
            fail "the first uninstall, run again, failed: $(cat "$work/log")"
    fi
    [ ! -e "$w/together" ] || fail "the uninstalls left $(cd "$w" && find together -printf '%p ')"

    # A build whose folder and source tree are moved between the install and
    # the uninstall: the uninstall script finds the record beside itself.
    name='a moved build folder'
    if ! cmake --install "$w/build" --prefix "$w/prefix" >"$work/log" 2>&1; then
        fail "the install failed: $(cat "$work/log")"
    else
        mv "$w/source" "$w/source-moved"
        mv "$w/build" "$w/build-moved"
        cmake -P "$w/build-moved/uninstall.cmake" "$w/prefix" >"$work/log" 2>&1 ||
            fail "the uninstall from the moved build folder failed: $(cat "$work/log")"
        [ ! -e "$w/prefix" ] || fail "the uninstall left $(cd "$w" && find prefix -printf '%p ')"
    fi
fi

# The full and the read-only disk are small file systems mounted for the test
# alone, in a mount namespace of its own, where this script runs itself.
disks=""
mkdir "$work/mounts"
if unshare --mount mount -t tmpfs tmpfs "$work/mounts" 2>/dev/null; then
    unshare --mount bash "${BASH_SOURCE[0]}" "$build" --in-private-mounts "$work/mounts" ||
        failures=$((failures + 1))
    disks=", a full and a read-only disk, read-only records, the prefix /"
else
    echo "install_test.sh: the full and the read-only disk are left out: this user may not mount in a mount namespace of its own (unshare --mount)"
fi

finish "install and uninstall: ${#names[@]} names in prefixes and DESTDIRs, a symlink and \`..\` after one, swapped and re-made folders, replaced files, prefixes CMake trims, unreadable and too long paths${disks}, installs killed and at once, a moved build: every unrelated file kept, nothing left"
