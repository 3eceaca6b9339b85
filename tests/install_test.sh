#!/usr/bin/env bash
# CMake's own install of a build, as packagers and users run it: under umask
# 077 every folder it makes is 0755, every file 0644 and the program 0755;
# DESTDIR with --prefix /usr lays everything under DESTDIR/usr; a relative
# prefix or DESTDIR from a current folder that was removed is refused before
# anything is laid, naming why, where CMake alone would lay it under /; and
# the README's removal by CMake's manifest removes what the install laid and
# nothing else.
#
# Usage: tests/install_test.sh BUILD README
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

build=$1
readme=$2
laid=(bin/digit-splitter share/man/man1/digit-splitter.1)

name='umask 077'
prefix=$work/umask/usr
(umask 077 && cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1) ||
    abort "the install failed: $(cat "$work/log")"
modes=$(cd "$work/umask" && find . -mindepth 1 -printf '%p %m\n' | LC_ALL=C sort)
expected="./usr 755
./usr/bin 755
./usr/bin/digit-splitter 755
./usr/share 755
./usr/share/man 755
./usr/share/man/man1 755
./usr/share/man/man1/digit-splitter.1 644"
[ "$modes" = "$expected" ] || fail "the install laid: $modes"
[ "$(echo 1234 | "$prefix/bin/digit-splitter")" = "nr=1 2 3 4" ] || fail "the installed program does not run"

name='DESTDIR with --prefix /usr'
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/log" 2>&1 ||
    fail "the install failed: $(cat "$work/log")"
for file in "${laid[@]}"; do
    [ -f "$work/stage/usr/$file" ] || fail "DESTDIR/usr/$file is not there"
done

# From a current folder that was removed, whatever is laid lands nowhere
# near it: nothing may be laid at all. The prefix is named so that it cannot
# be anything already under /.
for setting in prefix DESTDIR; do
    name="a relative $setting from a removed folder"
    relative=digit-splitter-install-test-$$
    mkdir "$work/gone"
    arguments=(--prefix "$relative")
    environment=()
    if [ "$setting" = DESTDIR ]; then
        arguments=(--prefix /usr)
        environment=("DESTDIR=$relative")
    fi
    status=0
    (cd "$work/gone" && rmdir "$work/gone" &&
        env "${environment[@]}" cmake --install "$build" "${arguments[@]}") >"$work/log" 2>&1 || status=$?
    if [ -e "/$relative" ]; then
        fail "the install laid /$relative"
        rm -rf -- "/${relative:?}"
    fi
    verdict "$setting" "$status" "$(tr -s ' \n' '  ' <"$work/log")" "the current folder cannot be named"
done

# The README's removal, from the manifest of the install in the umask case,
# with a file of someone else's beside the program; then of an install with
# DESTDIR, whose manifest names the paths under the prefix alone (a prefix
# that is nowhere, so that a removal that left DESTDIR out would find
# nothing there to remove).
removal=$(grep -m 1 -o 'sed .*install_manifest\.txt | xargs .*' "$readme") ||
    abort "the README has no removal by the manifest where this test looks"
removal=${removal//build\/release\//$(basename -- "$build")/}
name='removal by the manifest'
echo theirs >"$prefix/bin/other"
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$build/.." && env -u DESTDIR bash -c "$removal") >"$work/log" 2>&1 ||
    fail "the removal failed: $(cat "$work/log")"
for file in "${laid[@]}"; do
    [ ! -e "$prefix/$file" ] || fail "the removal left $file"
done
[ "$(cat "$prefix/bin/other")" = theirs ] || fail "the removal took someone else's file"
name='removal by the manifest of an install with DESTDIR'
nowhere=/digit-splitter-install-test-$$/usr
DESTDIR=$work/staged cmake --install "$build" --prefix "$nowhere" >/dev/null
(cd "$build/.." && DESTDIR=$work/staged bash -c "$removal") >"$work/log" 2>&1 ||
    fail "the removal failed: $(cat "$work/log")"
for file in "${laid[@]}"; do
    [ ! -e "$work/staged$nowhere/$file" ] || fail "the removal left DESTDIR$nowhere/$file"
done

finish "install: folders 0755 under umask 077, DESTDIR, a relative path from a removed folder refused, the removal by the manifest"
