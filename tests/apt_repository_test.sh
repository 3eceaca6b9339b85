#!/usr/bin/env bash
# Signed releases and the apt repository, as a user meets them: a key made
# for the test in a temporary GNUPGHOME signs two whole releases, of this
# commit and of a clone's commit that raises the version, into one DIR; gpgv
# checks the version folder with its own key file; in a fresh Debian 12 root,
# apt installs the program from DIR/apt by a file: URI, upgrades it to the
# newer version, and itself refuses a changed package, a changed InRelease
# and the repository signed by another key. And the keys the release must
# refuse before it fetches anything, a signed partial release leaving DIR/apt
# as it was, a package that would change in the pool, and the same index
# bytes when the repository is made again.
#
# Needs root (mmdebstrap, mount namespaces), the network to Debian's archive
# (MIRROR, as release/roots.sh takes it) and every tool of the release.
# Usage: tests/apt_repository_test.sh CACHE CLIENTS SUMS
#   CACHE    the releases' --cache folder; a release that runs beside another
#            takes a copy of it that shares its files
#   CLIENTS  where the Debian 12 root apt runs in is kept, as release/roots.sh
#            keeps it
#   SUMS     where to copy the SHA256SUMS of the signed release of this
#            commit, for the caller to compare with the unsigned one's
[ $# -eq 3 ] || { echo "usage: tests/apt_repository_test.sh CACHE CLIENTS SUMS" >&2; exit 2; }
# In a mount namespace of its own, where the root's overlay lives and goes
# with it.
if [ -z "${APT_REPOSITORY_TEST_NAMESPACE:-}" ]; then
    APT_REPOSITORY_TEST_NAMESPACE=1 exec unshare --mount --propagation private -- bash "${BASH_SOURCE[0]}" "$@"
fi
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

cache=$(realpath -m -- "$1")
clients=$(realpath -m -- "$2")
sums=$(realpath -m -- "$3")
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || abort "needs root, for mmdebstrap and the root's mounts"
for tool in mmdebstrap:mmdebstrap gpg:gpg gpg-agent:gpg-agent gpgv:gpgv apt-ftparchive:apt-utils unshare:util-linux \
    mount:mount; do
    command -v "${tool%%:*}" >/dev/null || abort "${tool%%:*} not found; install the Debian package ${tool#*:}"
done

export GNUPGHOME=$work/gnupg
other_home=$work/other-gnupg
# gpg's agents for the test's keyrings end before the work folder goes.
# shellcheck disable=SC2317 # run when the test exits
before_exit() {
    GNUPGHOME=$GNUPGHOME timeout 10 gpgconf --kill all 2>/dev/null || true
    GNUPGHOME=$other_home timeout 10 gpgconf --kill all 2>/dev/null || true
    umount -- "$work/root" 2>/dev/null || true
}
mkdir -m 0700 -- "$GNUPGHOME" "$other_home"

# The keys, throwaway ones without a passphrase: the signer's, a primary key
# that certifies and a subkey that signs, as maintainers keep theirs.
gpg=(timeout 60 gpg --batch --quiet --passphrase '')
# Prints the fingerprint of the newest key of the keyring in GNUPGHOME.
newest_key() { gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "pub" { primary = 1 } $1 == "fpr" && primary { key = $10; primary = 0 } END { print key }'; }
"${gpg[@]}" --quick-gen-key "digit-splitter test signer <signer@example.invalid>" ed25519 cert 1d 2>/dev/null
signer=$(newest_key)
"${gpg[@]}" --quick-add-key "$signer" ed25519 sign 1d 2>/dev/null
# A key that expired in 2020, and one that is revoked.
"${gpg[@]}" --faked-system-time 20200101T000000 --quick-gen-key "expired <expired@example.invalid>" ed25519 sign 1d 2>/dev/null
expired=$(newest_key)
"${gpg[@]}" --quick-gen-key "revoked <revoked@example.invalid>" ed25519 sign 1d 2>/dev/null
revoked=$(newest_key)
sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | "${gpg[@]}" --import 2>/dev/null
# Another signer's key, whose public half alone is in the signer's keyring.
GNUPGHOME=$other_home "${gpg[@]}" --quick-gen-key "another <another@example.invalid>" ed25519 sign 1d 2>/dev/null
another=$(GNUPGHOME=$other_home newest_key)
GNUPGHOME=$other_home gpg --batch --export "$another" | "${gpg[@]}" --import 2>/dev/null

# Changes the byte at offset 1000 of the file $1.
change_byte() {
    local byte
    byte=$(dd if="$1" bs=1 skip=1000 count=1 status=none)
    { [ "$byte" = X ] && printf Y || printf X; } | dd of="$1" bs=1 seek=1000 conv=notrunc status=none
}

# DIR, under a name with UTF-8, a glob, a ; and the quotes of a configuration.
dir="$work/releases ü [*?; \"}"
# This commit, in a clone of the test's own, so that other releases may run
# meanwhile in this tree.
git clone --quiet . "$work/v1"
echo "== a key the release cannot sign with is refused before anything is fetched"
# The release of amd64 with --sign $1 must fail within 60 s saying $2,
# before its source step, and make no DIR.
refused_key() {
    local output status=0
    output=$(cd "$work/v1" && timeout 60 release/publish --cache "$cache" --architectures amd64 --sign "$1" "$dir" 2>&1) ||
        status=$?
    if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || [[ $output != *"$2"* ]] || [[ $output == *"== the source package"* ]] ||
        [ -e "$dir" ]; then
        printf 'apt_repository_test: the key %s was not refused for "%s" (status %s):\n%s\n' "$1" "$2" "$status" "$output" >&2
        exit 1
    fi
}
refused_key 0123456789ABCDEF0123456789ABCDEF01234567 "is not in the keyring"
refused_key "$expired" "has expired"
refused_key "$revoked" "is revoked"
refused_key "$another" "has no secret part"
refused_key "digit-splitter test signer" "is not a key's fingerprint"

echo "== a signed release of this commit, and a fresh Debian 12 root laid meanwhile"
# As a user's Debian 12 starts, with its own device nodes (mmdebstrap makes
# them, as root), kept in CLIENTS (release/roots.sh).
root=$work/root
# shellcheck source=release/roots.sh
. release/roots.sh
{ archive_state "$work/archive-state" && client_root "$root" "$clients" "$work/archive-state"; } \
    >"$work/mmdebstrap.log" 2>&1 &
root_made=$!
# Releases the clone $1 into DIR, signed, with the cache $2 and the options
# $3..., its output going to $work/release-CLONE.log.
release() {
    local clone=$1 cache=$2 log=$work/release-${1##*/}.log
    shift 2
    (cd "$clone" && timeout 1800 release/publish --cache "$cache" --sign "$signer" "$@" "$dir") \
        >"$log" 2>&1 || { tail -n 60 "$log" >&2; abort "the release of $clone failed"; }
}
release "$work/v1" "$cache"
wait "$root_made" || { cat "$work/mmdebstrap.log" >&2; abort "the Debian 12 root could not be laid"; }
v1=$(dpkg-parsechangelog -l debian/changelog -S Version)
folder=$dir/digit-splitter-$v1
keyring=$folder/digit-splitter-archive-keyring.pgp

echo "== gpgv checks SHA256SUMS with the version folder's key, and refuses it changed or under another key"
cp -- "$folder/SHA256SUMS" "$sums"
! head -c 5 -- "$keyring" | grep -qxF -- "-----" || abort "$keyring is armoured, not as gpg --export writes it"
gpg --batch --with-colons --show-keys -- "$keyring" | grep -qxF "fpr:::::::::$signer:" ||
    abort "$keyring is not the signer's key"
gpgv --keyring "$keyring" -- "$folder/SHA256SUMS.asc" "$folder/SHA256SUMS" 2>/dev/null ||
    abort "gpgv does not verify $folder/SHA256SUMS.asc"
sed '1s/^./0/; 1s/^00/11/' -- "$folder/SHA256SUMS" >"$work/SHA256SUMS"
! cmp -s -- "$work/SHA256SUMS" "$folder/SHA256SUMS" || abort "the changed SHA256SUMS is not changed"
if gpgv --keyring "$keyring" -- "$folder/SHA256SUMS.asc" "$work/SHA256SUMS" 2>/dev/null; then
    abort "gpgv verifies a changed SHA256SUMS"
fi
GNUPGHOME=$other_home gpg --batch --export "$another" >"$work/another.pgp"
if gpgv --keyring "$work/another.pgp" -- "$folder/SHA256SUMS.asc" "$folder/SHA256SUMS" 2>/dev/null; then
    abort "gpgv verifies the signature with another key"
fi

echo "== DIR/apt: the signed indices of every Linux architecture, by hash too, dated by the change log"
apt=$dir/apt
suite=$apt/dists/stable
listing=$(cd "$dir" && find . -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort)
[ "$listing" = "$(printf 'd %s\nd %s\nl apt' "$(readlink -- "$apt")" "${folder##*/}")" ] ||
    abort "DIR holds other than the version folder and the repository: $listing"
cmp -- "$keyring" "$apt/digit-splitter-archive-keyring.pgp"
grep -qx "Acquire-By-Hash: yes" "$suite/Release" || abort "the Release file does not name Acquire-By-Hash"
changelog_time=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
[ "$(sed -n 's/^Date: //p' "$suite/Release")" = "$(date -u -d "@$changelog_time" '+%a, %d %b %Y %H:%M:%S UTC')" ] ||
    abort "the Release file is not dated by the change log's newest entry: $(grep '^Date:' "$suite/Release")"
while read -r architecture system _; do
    [[ $architecture == "#"* || -z $architecture || $system != linux ]] && continue
    for list in Packages Packages.xz; do
        file=$suite/main/binary-$architecture/$list
        hash=$(sha256sum <"$file")
        grep -qx " ${hash%% *} *[0-9]* main/binary-$architecture/$list" "$suite/Release" ||
            abort "the Release file does not name $file by its SHA256"
        cmp -- "$file" "$suite/main/binary-$architecture/by-hash/SHA256/${hash%% *}"
    done
    grep -qx "Filename: pool/main/d/digit-splitter/digit-splitter_${v1}_$architecture.deb" "$suite/main/binary-$architecture/Packages" ||
        abort "the $architecture list does not hold the $architecture package"
done <release/architectures
gpgv --keyring "$apt/digit-splitter-archive-keyring.pgp" -- "$suite/Release.gpg" "$suite/Release" 2>/dev/null
gpgv --keyring "$apt/digit-splitter-archive-keyring.pgp" -- "$suite/InRelease" 2>/dev/null
old_packages=$(sha256sum <"$suite/main/binary-amd64/Packages")

echo "== apt, in the Debian 12 root, installs the program from DIR/apt"
# Runs the command $@ in the root, with its own proc, a read-only /sys and a
# devpts of its own, in mount and process namespaces that end with it, for
# 5 minutes at most.
in_root() {
    # shellcheck disable=SC2016 # the inner shell's variables
    timeout 300 unshare --mount --pid --fork --kill-child -- sh -c '
        root=$1
        shift
        mount -t proc proc "$root/proc" &&
            mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys" &&
            mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts" &&
            exec chroot "$root" "$@"' sh "$root" "$@"
}
# A failure to make the namespaces or the mounts is named as such, not taken
# for apt's.
in_root true 2>"$work/in-root.log" ||
    abort "the root's mount and process namespaces cannot be made here: $(cat -- "$work/in-root.log")"
# The repository, as a copy of DIR/apt at /srv/apt in the root, with the
# change $1... made to it (a command run in the copy), if any.
served() {
    rm -rf -- "$root/srv/apt"
    cp -r -- "$apt/." "$root/srv/apt"
    [ $# -eq 0 ] || (cd "$root/srv/apt" && "$@")
}
# Its sources: DIR/apt alone, as the README has the user add it.
rm -f -- "$root/etc/apt/sources.list"
served
mkdir -p -- "$root/etc/apt/keyrings"
cp -- "$root/srv/apt/digit-splitter-archive-keyring.pgp" "$root/etc/apt/keyrings/"
sed 's|^URIs: .*|URIs: file:/srv/apt|' "$root/srv/apt/digit-splitter.sources" \
    >"$root/etc/apt/sources.list.d/digit-splitter.sources"
# apt-get update must pass with no warning and no error.
updated() {
    if ! in_root apt-get --error-on=any update >"$work/update.log" 2>&1 || grep -q '^[WE]:' "$work/update.log"; then
        cat "$work/update.log" >&2
        abort "apt-get update $1"
    fi
}
# The version of digit-splitter installed in the root must be $1, and the
# program must answer 1234.
installed() {
    local version
    # shellcheck disable=SC2016 # dpkg-query's format
    version=$(in_root dpkg-query -W -f '${Version}' digit-splitter)
    [ "$version" = "$1" ] || abort "the root has digit-splitter $version installed, not $1"
    [ "$(printf '1234\n' | in_root digit-splitter)" = "nr=1 2 3 4" ] || abort "the installed program does not split 1234"
}
updated "failed on the repository"
in_root apt-get install -y digit-splitter >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; abort "apt-get install digit-splitter failed"; }
installed "$v1"

# What the DIR/apt $1 leads to, and what that holds.
apt_state() { readlink -- "$1" && snapshot "$1/"; }

echo "== a package already in the pool is never changed: the repository is refused, DIR/apt as it was"
cp -a -- "$dir" "$work/changed"
deb=digit-splitter_${v1}_amd64.deb
# The same version built again otherwise: a whole package, of other bytes.
dpkg-deb --raw-extract "$folder/$deb" "$work/unpacked"
dpkg-deb --build -Zgzip --root-owner-group "$work/unpacked" "$work/changed/${folder##*/}/$deb" >/dev/null
! cmp -s -- "$folder/$deb" "$work/changed/${folder##*/}/$deb" || abort "the package built again is the same bytes"
(cd "$work/changed/${folder##*/}" && grep -vF "  $deb" SHA256SUMS >SHA256SUMS.new && sha256sum -- "$deb" >>SHA256SUMS.new &&
    mv SHA256SUMS.new SHA256SUMS)
before_changed=$(apt_state "$work/changed/apt")
if output=$(release/apt-repository "$signer" "$work/changed" 2>&1) || [[ $output != *"in the pool with other bytes"* ]]; then
    abort "a package changed under its version was taken into the pool: $output"
fi
[ "$(apt_state "$work/changed/apt")" = "$before_changed" ] || abort "a refused repository changed DIR/apt"
[ -z "$(find "$work/changed" -maxdepth 1 -name '.digit-splitter-apt-*' ! -name "$(readlink -- "$work/changed/apt")")" ] ||
    abort "a refused repository left its hidden folder"
# Without the repository, that DIR's is made, and lists that package by its
# own bytes, not by the fields of the one of the same name seen before.
rm -rf -- "$work/changed/apt" "$work/changed/$(readlink -- "$work/changed/apt")"
release/apt-repository "$signer" "$work/changed" >/dev/null
hash=$(sha256sum <"$work/changed/${folder##*/}/$deb")
grep -qx "SHA256: ${hash%% *}" "$work/changed/apt/dists/stable/main/binary-amd64/Packages" ||
    abort "the amd64 list does not give the package in the pool its own SHA256"
rm -rf -- "$work/changed"

echo "== stopped or killed as it signs, the repository leaves DIR/apt as it was"
# A gpg that, before it starts, says so in a file and waits 5 s.
mkdir -- "$work/slow-gpg"
{
    echo "#!/bin/sh"
    printf ': >%q\nsleep 5\nexec %q "$@"\n' "$work/gpg-started" "$(command -v gpg)"
} >"$work/slow-gpg/gpg"
chmod +x -- "$work/slow-gpg/gpg"
# The hidden folders in DIR $1 but the one DIR/apt leads to.
others() { find "$1" -mindepth 1 -maxdepth 1 -name '.digit-splitter-apt-*' ! -name "$(readlink -- "$1/apt")"; }
# Remakes the repository of DIR $1 with that gpg, as a process group of its
# own, and sends the group the signal $2 once gpg is started (within 60 s);
# it must end with status $3 and DIR/apt as it was.
interrupted() {
    local before status=0 waited=0 pid
    before=$(apt_state "$1/apt")
    rm -f -- "$work/gpg-started"
    set -m
    PATH=$work/slow-gpg:$PATH timeout 60 release/apt-repository "$signer" "$1" >/dev/null 2>&1 &
    pid=$!
    set +m
    until [ -e "$work/gpg-started" ]; do
        sleep 0.1
        waited=$((waited + 1))
        if [ "$waited" -ge 600 ] || ! kill -0 "$pid" 2>/dev/null; then
            abort "the repository never started gpg"
        fi
    done
    kill -"$2" -- "-$pid"
    wait "$pid" || status=$?
    [ "$status" -eq "$3" ] || abort "SIG$2 as it signed ended the repository with status $status"
    [ "$(apt_state "$1/apt")" = "$before" ] || abort "SIG$2 as it signed changed DIR/apt"
}
cp -a -- "$dir" "$work/stopped"
interrupted "$work/stopped" TERM 143
[ -z "$(others "$work/stopped")" ] || abort "the repository stopped by SIGTERM left $(others "$work/stopped")"
interrupted "$work/stopped" KILL 137
[ -n "$(others "$work/stopped")" ] || abort "SIGKILL as it signed left no hidden folder: the test proves nothing"
# The next removes what the killed one left, and the repository it replaces.
release/apt-repository "$signer" "$work/stopped" >/dev/null
[ -z "$(others "$work/stopped")" ] || abort "the repository after SIGKILL left $(others "$work/stopped")"
rm -rf -- "$work/stopped"

echo "== a signed partial release leaves DIR/apt as it was, and again is refused as published"
# In a copy of DIR, with a copy of the cache, meanwhile the newer version is
# released into DIR.
partial_case() {
    local dir=$work/partial-dir before partial
    before=$(apt_state "$dir/apt")
    release "$work/v1" "$work/partial-cache" --architectures arm64
    partial=$dir/digit-splitter-$v1-partial-arm64
    gpgv --keyring "$partial/digit-splitter-archive-keyring.pgp" -- "$partial/SHA256SUMS.asc" "$partial/SHA256SUMS" 2>/dev/null ||
        abort "gpgv does not verify the partial release's SHA256SUMS.asc"
    [ "$(apt_state "$dir/apt")" = "$before" ] || abort "a partial release changed DIR/apt"
    # A version, once published, never changes.
    local output status=0
    output=$(cd "$work/v1" && timeout 60 release/publish --cache "$work/partial-cache" --sign "$signer" \
        --architectures arm64 "$dir" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || [[ $output != *"$partial is already published"* ]]; then
        abort "the same release again was not refused as published (status $status): $output"
    fi
}
cp -a -- "$dir" "$work/partial-dir"
mkdir -- "$work/partial-cache"
cp -al -- "$cache/." "$work/partial-cache/"
partial_case >"$work/partial.log" 2>&1 &
partial_pid=$!

echo "== a newer version, released into the same DIR"
git clone --quiet . "$work/v2"
v2=${v1%.*}.$((${v1##*.} + 1))
{
    printf 'digit-splitter (%s) unstable; urgency=medium\n\n  * A newer version, for the apt repository test.\n\n' "$v2"
    printf ' -- digit-splitter maintainers <maintainers@digit-splitter.invalid>  %s\n\n' "$(date -R)"
    cat "$work/v2/debian/changelog"
} >"$work/changelog"
mv -- "$work/changelog" "$work/v2/debian/changelog"
git -C "$work/v2" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "Version $v2"
# Stopped while it makes the repository anew, once its version folder has its
# name: no success, and DIR/apt as it was; made again by release/apt-repository,
# as the release says, it is made.
before=$(apt_state "$dir/apt")
set -m
(cd "$work/v2" && exec env --default-signal=INT,TERM,HUP PATH="$work/slow-gpg:$PATH" \
    release/publish --cache "$cache" --sign "$signer" "$dir") >"$work/stopped.log" 2>&1 &
pid=$!
set +m
waited=0
until grep -qxF "release: published $dir/digit-splitter-$v2" "$work/stopped.log"; do
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -ge 18000 ] || ! kill -0 "$pid" 2>/dev/null; then
        tail -n 40 "$work/stopped.log" >&2
        abort "the newer release never reached its apt repository"
    fi
done
# Its gpg takes 5 s for each of the repository's two signatures.
sleep 1
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 130 ] || [ ! -d "$dir/digit-splitter-$v2" ] ||
    [ "$(tail -n 1 "$work/stopped.log")" != "release: $dir/digit-splitter-$v2 is published; stopped by a signal before $dir/apt was made anew, which is as it was: make it with release/apt-repository" ]; then
    tail -n 20 "$work/stopped.log" >&2
    abort "SIGTERM as the repository was made anew ended the release with status $status"
fi
[ "$(apt_state "$dir/apt")" = "$before" ] || abort "SIGTERM as the repository was made anew changed DIR/apt"
release/apt-repository "$signer" "$dir" >/dev/null
[ -d "$dir/digit-splitter-$v2" ] || abort "the newer release made no digit-splitter-$v2"
[ "$(sha256sum <"$suite/main/binary-amd64/by-hash/SHA256/${old_packages%% *}")" = "$old_packages" ] ||
    abort "the repository no longer holds the previous amd64 list by its hash"
wait "$partial_pid" || { cat -- "$work/partial.log" >&2; abort "the signed partial release's case failed"; }

echo "== apt refuses a changed InRelease, the repository under another key, and a changed package"
# A changed InRelease: its signed Origin field.
served sed -i 's/^Origin: digit-splitter$/Origin: digit-splitteR/' dists/stable/InRelease
! cmp -s -- "$root/srv/apt/dists/stable/InRelease" "$suite/InRelease" || abort "the changed InRelease is not changed"
# Runs apt-get update, which must fail saying $1; then apt-get upgrade, which
# must leave the older version installed.
refused_update() {
    if in_root apt-get --error-on=any update >"$work/update.log" 2>&1 || ! grep -q "$1" "$work/update.log"; then
        cat "$work/update.log" >&2
        abort "apt-get update did not refuse it with $1"
    fi
    in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; abort "apt-get upgrade failed"; }
    installed "$v1"
}
refused_update "BADSIG"
# Signed by another key, the repository's own files changed to its.
resign() {
    local sign=(gpg --batch --yes --local-user "$another")
    GNUPGHOME=$other_home "${sign[@]}" --clearsign --output dists/stable/InRelease dists/stable/Release
    GNUPGHOME=$other_home "${sign[@]}" --armor --detach-sign --output dists/stable/Release.gpg dists/stable/Release
    cp -- "$work/another.pgp" digit-splitter-archive-keyring.pgp
}
served resign
refused_update "NO_PUBKEY"
# A byte changed in the newer amd64 package: the lists are fetched, the
# package is not installed.
served change_byte "pool/main/d/digit-splitter/digit-splitter_${v2}_amd64.deb"
updated "failed on the repository with a changed package"
if in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || ! grep -q "Hash Sum mismatch" "$work/upgrade.log"; then
    cat "$work/upgrade.log" >&2
    abort "apt-get upgrade did not refuse the changed package"
fi
installed "$v1"

echo "== apt-get upgrade brings the newer version"
served
updated "failed on the repository with the newer version"
in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; abort "apt-get upgrade failed"; }
installed "$v2"

echo "== the same version folders give the same index bytes"
cp -a -- "$dir" "$work/again"
release/apt-repository "$signer" "$work/again" >/dev/null
cmp -- "$suite/Release" "$work/again/apt/dists/stable/Release"
finish "apt_repository_test: passed"
