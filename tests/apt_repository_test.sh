#!/usr/bin/env bash
# Signed releases and the apt repository, as a user keeps them for years:
# keys made for the test in a temporary GNUPGHOME sign three whole releases
# into one DIR, each from a clone of this commit whose archive keyring holds
# the keys of its time: 1.0.0 by the first key, the next by the first and a
# second, the last by the second alone. DIR/apt is served over HTTP by a
# server on 127.0.0.1 that the test starts and stops, to a fresh Debian 12
# root, where the README's own lines set apt up; apt installs the program and
# the keyring package, upgrades both through the change of key without a
# warning, prints the change log (apt changelog) and finds the program in
# Contents (apt-file), and itself refuses a changed package, a changed
# InRelease, the repository signed by another key and a copy past its
# Valid-Until, and takes the repository refreshed. And the keys the release
# must refuse before it fetches anything; gpgv on a version folder; the
# repository's dates, fields and indices; a version folder that is not
# signed, or signed by another key, refused; a package that would change in
# the pool refused, by the repository and by a release before it publishes;
# a signal as it signs or as it is made anew, leaving DIR/apt as it was;
# DIR/apt found by what it resolves to, however its link is written; and
# old by-hash copies pruned once no valid Release names them.
#
# Needs root (mmdebstrap, mount namespaces), the network to Debian's archive
# (MIRROR, as release/roots.sh takes it), python3 (the server) and every
# tool of the release.
# Usage: tests/apt_repository_test.sh CACHE CLIENTS
#   CACHE    the releases' --cache folder; a release that runs beside another
#            takes a copy of it that shares its files
#   CLIENTS  where the Debian 12 root apt runs in is kept, as release/roots.sh
#            keeps it
[ $# -eq 2 ] || { echo "usage: tests/apt_repository_test.sh CACHE CLIENTS" >&2; exit 2; }
# In a mount namespace of its own, where the root's overlay lives and goes
# with it.
if [ -z "${APT_REPOSITORY_TEST_NAMESPACE:-}" ]; then
    APT_REPOSITORY_TEST_NAMESPACE=1 exec unshare --mount --propagation private -- bash "${BASH_SOURCE[0]}" "$@"
fi
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

cache=$(realpath -m -- "$1")
clients=$(realpath -m -- "$2")
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || abort "needs root, for mmdebstrap and the root's mounts"
for tool in mmdebstrap:mmdebstrap gpg:gpg gpg-agent:gpg-agent gpgv:gpgv apt-ftparchive:apt-utils unshare:util-linux \
    mount:mount python3:python3; do
    command -v "${tool%%:*}" >/dev/null || abort "${tool%%:*} not found; install the Debian package ${tool#*:}"
done

export GNUPGHOME=$work/gnupg
other_home=$work/other-gnupg
server=
# The server, and gpg's agents for the test's keyrings, end before the work
# folder goes, and so does the root's overlay.
# shellcheck disable=SC2317 # run when the test exits
before_exit() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    GNUPGHOME=$GNUPGHOME timeout 10 gpgconf --kill all 2>/dev/null || true
    GNUPGHOME=$other_home timeout 10 gpgconf --kill all 2>/dev/null || true
    umount -- "$work/root" 2>/dev/null || true
}
mkdir -m 0700 -- "$GNUPGHOME" "$other_home"

# The keys, throwaway ones without a passphrase: two signers' keys, each a
# primary key that certifies and a subkey that signs, as maintainers keep
# theirs.
gpg=(timeout 60 gpg --batch --quiet --passphrase '')
# Prints the fingerprint of the newest key of the keyring in GNUPGHOME.
newest_key() { gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "pub" { primary = 1 } $1 == "fpr" && primary { key = $10; primary = 0 } END { print key }'; }
"${gpg[@]}" --quick-gen-key "digit-splitter test signer <signer@example.invalid>" ed25519 cert 1d 2>/dev/null
first=$(newest_key)
"${gpg[@]}" --quick-add-key "$first" ed25519 sign 1d 2>/dev/null
"${gpg[@]}" --quick-gen-key "digit-splitter second signer <second@example.invalid>" ed25519 cert 1d 2>/dev/null
second=$(newest_key)
"${gpg[@]}" --quick-add-key "$second" ed25519 sign 1d 2>/dev/null
# A key that expired in 2020, and one that is revoked.
"${gpg[@]}" --faked-system-time 20200101T000000 --quick-gen-key "expired <expired@example.invalid>" ed25519 sign 1d 2>/dev/null
expired=$(newest_key)
"${gpg[@]}" --quick-gen-key "revoked <revoked@example.invalid>" ed25519 sign 1d 2>/dev/null
revoked=$(newest_key)
sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | "${gpg[@]}" --import 2>/dev/null
# A key with a passphrase that gpg-agent does not hold: its trial signature
# fails, and gpg removes the output of a signature that fails.
gpg --batch --quiet --pinentry-mode loopback --passphrase locked \
    --quick-gen-key "locked <locked@example.invalid>" ed25519 sign 1d 2>/dev/null
locked=$(newest_key)
gpgconf --reload gpg-agent
# Another signer's key, whose public half alone is in the signer's keyring.
GNUPGHOME=$other_home "${gpg[@]}" --quick-gen-key "another <another@example.invalid>" ed25519 sign 1d 2>/dev/null
another=$(GNUPGHOME=$other_home newest_key)
GNUPGHOME=$other_home gpg --batch --export "$another" >"$work/another.pgp"
"${gpg[@]}" --import "$work/another.pgp" 2>/dev/null

# Changes the byte at offset 1000 of the file $1.
change_byte() {
    local byte
    byte=$(dd if="$1" bs=1 skip=1000 count=1 status=none)
    { [ "$byte" = X ] && printf Y || printf X; } | dd of="$1" bs=1 seek=1000 conv=notrunc status=none
}
# A time as apt's Release files give it.
stamp() { date -u -d "@$1" '+%a, %d %b %Y %H:%M:%S UTC'; }
# The value of the field $2 of the Release file $1.
field() { sed -n "s/^$2: //p" "$1"; }

echo "== DIR/apt served over HTTP from 127.0.0.1, by a server the test starts"
# What it serves: a copy of DIR/apt, as served() lays it.
www=$work/www
mkdir -- "$www"
# It answers every request with the file: a copy served within the second
# of apt's last request would be taken for the same by If-Modified-Since.
python3 -c 'import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        del self.headers["If-Modified-Since"]
        return super().send_head()
handler = functools.partial(Handler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as port:
    port.write(str(server.server_port))
__import__("os").rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()' "$www" "$work/port" 2>"$work/server.log" &
server=$!
deadline=$((SECONDS + 10))
until [ -s "$work/port" ]; do
    kill -0 "$server" 2>/dev/null || { cat -- "$work/server.log" >&2; abort "the HTTP server did not start"; }
    [ "$SECONDS" -lt "$deadline" ] || abort "the HTTP server did not listen within 10 s"
    sleep 0.1
done
url=http://127.0.0.1:$(cat -- "$work/port")

# DIR, under a name with UTF-8, a glob, a ; and the quotes of a configuration.
dir="$work/releases ü [*?; \"}"
v1=$(dpkg-parsechangelog -l debian/changelog -S Version)
v2=${v1%.*}.$((${v1##*.} + 1))
v3=${v1%.*}.$((${v1##*.} + 2))
# Makes the clone $1 of this commit, for the release of the version $2: its
# archive keyring holds the keys $3..., its repository is served at the
# test's URL, a newer version has an entry of its own, dated now, in the
# change log, and its releases are of amd64 and arm64 alone, so that a whole
# one takes less time (the other rows are the release's, not the
# repository's, to try).
clone_for() {
    local clone=$work/$1 version=$2
    shift 2
    git clone --quiet . "$clone"
    gpg --batch --export -- "$@" >"$clone/keyring/digit-splitter-archive-keyring.pgp"
    printf '%s\n' "$url" >"$clone/release/apt-url"
    grep -E '^(#|(amd64|arm64) )' -- release/architectures >"$clone/release/architectures"
    if [ "$version" != "$v1" ]; then
        {
            printf 'digit-splitter (%s) unstable; urgency=medium\n\n  * A newer version, for the apt repository test.\n\n' "$version"
            printf ' -- digit-splitter maintainers <maintainers@digit-splitter.invalid>  %s\n\n' "$(date -R)"
            cat -- "$clone/debian/changelog"
        } >"$work/changelog"
        mv -- "$work/changelog" "$clone/debian/changelog"
    fi
    git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "Version $version"
}
clone_for v1 "$v1" "$first"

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
refused_key "$second" "does not hold the key $second"
refused_key "$locked" "gpg cannot sign with the key $locked"
[ -c /dev/null ] || abort "the refused signature removed /dev/null"

echo "== a signed release of this commit, and a fresh Debian 12 root laid meanwhile"
# As a user's Debian 12 starts, with its own device nodes (mmdebstrap makes
# them, as root), kept in CLIENTS (release/roots.sh), with gpg, which the
# README's lines install, and apt-file.
root=$work/root
# shellcheck source=release/roots.sh
. release/roots.sh
{ archive_state "$work/archive-state" && client_root "$root" "$clients" "$work/archive-state" gpg apt-file; } \
    >"$work/root.log" 2>&1 &
root_made=$!
# Releases the clone $1 into DIR, signed, with the cache $2 and the options
# $3..., its output going to $work/release-CLONE.log.
release() {
    local clone=$1 cache=$2 log=$work/release-${1##*/}.log
    shift 2
    (cd "$clone" && timeout 1800 release/publish --cache "$cache" "$@" "$dir") \
        >"$log" 2>&1 || { tail -n 60 "$log" >&2; abort "the release of $clone failed"; }
}
started=$(date -u +%s)
release "$work/v1" "$cache" --sign "$first"
wait "$root_made" || { cat "$work/root.log" >&2; abort "the Debian 12 root could not be laid"; }
folder=$dir/digit-splitter-$v1
keyring=$folder/digit-splitter-archive-keyring.pgp

echo "== gpgv checks SHA256SUMS with the version folder's keyring, and refuses it changed or under another key"
cmp -- "$keyring" "$work/v1/keyring/digit-splitter-archive-keyring.pgp" ||
    abort "$keyring is not the archive's keyring of the commit"
gpg --batch --with-colons --show-keys -- "$keyring" | grep -qxF "fpr:::::::::$first:" ||
    abort "$keyring does not hold the signer's key"
gpgv --keyring "$keyring" -- "$folder/SHA256SUMS.asc" "$folder/SHA256SUMS" 2>/dev/null ||
    abort "gpgv does not verify $folder/SHA256SUMS.asc"
sed '1s/^./0/; 1s/^00/11/' -- "$folder/SHA256SUMS" >"$work/SHA256SUMS"
! cmp -s -- "$work/SHA256SUMS" "$folder/SHA256SUMS" || abort "the changed SHA256SUMS is not changed"
if gpgv --keyring "$keyring" -- "$folder/SHA256SUMS.asc" "$work/SHA256SUMS" 2>/dev/null; then
    abort "gpgv verifies a changed SHA256SUMS"
fi
if gpgv --keyring "$work/another.pgp" -- "$folder/SHA256SUMS.asc" "$folder/SHA256SUMS" 2>/dev/null; then
    abort "gpgv verifies the signature with another key"
fi

echo "== DIR/apt: signed indices of both architectures, by hash too, Contents and change logs, dated and valid for 30 days"
apt=$dir/apt
suite=$apt/dists/stable
listing=$(cd "$dir" && find . -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort)
[ "$listing" = "$(printf 'd %s\nd %s\nl apt' "$(readlink -- "$apt")" "${folder##*/}")" ] ||
    abort "DIR holds other than the version folder and the repository: $listing"
cmp -- "$keyring" "$apt/digit-splitter-archive-keyring.pgp"
grep -qx "URIs: $url" "$apt/digit-splitter.sources" || abort "the sources entry does not name $url"
grep -qx "Signed-By: /usr/share/keyrings/digit-splitter-archive-keyring.pgp" "$apt/digit-splitter.sources" ||
    abort "the sources entry does not name the keyring package's file"
for expected in "Origin: digit-splitter" "Label: digit-splitter" "Suite: stable" "Codename: digit-splitter" \
    "Description: digit-splitter's releases" "Acquire-By-Hash: yes" "Components: main" \
    "Changelogs: $url/changelogs/@CHANGEPATH@_changelog"; do
    grep -qxF -- "$expected" "$suite/Release" || abort "the Release file lacks \"$expected\""
done
date=$(date -u -d "$(field "$suite/Release" Date)" +%s)
if [ "$date" -lt "$started" ] || [ "$date" -gt "$(date -u +%s)" ]; then
    abort "the Release file is not dated when it was signed: $(grep '^Date:' "$suite/Release")"
fi
[ "$(field "$suite/Release" Valid-Until)" = "$(stamp $((date + 30 * 86400)))" ] ||
    abort "the Release file is not valid for 30 days: $(grep '^Valid-Until:' "$suite/Release")"
while read -r architecture system _; do
    [[ $architecture == "#"* || -z $architecture || $system != linux ]] && continue
    for list in binary-$architecture/Packages binary-$architecture/Packages.xz Contents-$architecture.gz; do
        file=$suite/main/$list
        hash=$(sha256sum <"$file")
        grep -qx " ${hash%% *} *[0-9]* main/$list" "$suite/Release" ||
            abort "the Release file does not name $file by its SHA256"
        cmp -- "$file" "$(dirname -- "$file")/by-hash/SHA256/${hash%% *}"
    done
    for package in "digit-splitter_${v1}_$architecture" "digit-splitter-archive-keyring_${v1}_all"; do
        grep -qx "Filename: pool/main/d/digit-splitter/$package.deb" "$suite/main/binary-$architecture/Packages" ||
            abort "the $architecture list does not hold $package"
    done
    contents=$(gzip -dc <"$suite/main/Contents-$architecture.gz")
    if ! grep -qE '^usr/bin/digit-splitter[[:space:]]+utils/digit-splitter$' <<<"$contents" ||
        ! grep -qE '^usr/share/keyrings/digit-splitter-archive-keyring.pgp[[:space:]]+[a-z]+/digit-splitter-archive-keyring$' <<<"$contents"; then
        abort "Contents-$architecture does not name the program and the keyring: $contents"
    fi
done <"$work/v1/release/architectures"
cmp -- debian/changelog "$apt/changelogs/main/d/digit-splitter/digit-splitter_${v1}_changelog" ||
    abort "the published change log of $v1 is not the commit's"
gpgv --keyring "$keyring" -- "$suite/Release.gpg" "$suite/Release" 2>/dev/null
gpgv --keyring "$keyring" -- "$suite/InRelease" 2>/dev/null
old_packages=$(sha256sum <"$suite/main/binary-amd64/Packages")

echo "== the README's lines set apt up in the Debian 12 root, over HTTP, and it installs the program and the keys"
# Runs the command $@ in the root, with its own proc, a read-only /sys and a
# devpts of its own, in mount and process namespaces that end with it, for
# 5 minutes at most, in the clean environment of root's login there; the
# network is this machine's, for the server.
in_root() {
    # shellcheck disable=SC2016 # the inner shell's variables
    timeout 300 unshare --mount --pid --fork --kill-child -- sh -c '
        root=$1
        shift
        mount -t proc proc "$root/proc" &&
            mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys" &&
            mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts" &&
            exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"' sh "$root" "$@"
}
# A failure to make the namespaces or the mounts is named as such, not taken
# for apt's.
in_root true 2>"$work/in-root.log" ||
    abort "the root's mount and process namespaces cannot be made here: $(cat -- "$work/in-root.log")"
# The server serves a copy of DIR/apt, with the change $1... made to it (a
# command run in the copy), if any.
served() {
    find "$www" -mindepth 1 -delete
    cp -r -- "$apt/." "$www"
    [ $# -eq 0 ] || (cd "$www" && "$@")
}
# apt-get update must pass with no warning and no error.
updated() {
    if ! in_root apt-get --error-on=any update >"$work/update.log" 2>&1 || grep -q '^[WE]:' "$work/update.log"; then
        cat "$work/update.log" >&2
        abort "apt-get update $1"
    fi
}
# The version of digit-splitter and of its keyring package installed in the
# root must be $1, and the program must answer 1234.
installed() {
    local package version
    for package in digit-splitter digit-splitter-archive-keyring; do
        # shellcheck disable=SC2016 # dpkg-query's format
        version=$(in_root dpkg-query -W -f '${Version}' "$package")
        [ "$version" = "$1" ] || abort "the root has $package $version installed, not $1"
    done
    [ "$(printf '1234\n' | in_root digit-splitter)" = "nr=1 2 3 4" ] || abort "the installed program does not split 1234"
}
# The root reaches no other archive: the README's apt-get update and gpg's
# install, which the root has, then touch nothing of Debian's.
rm -f -- "$root/etc/apt/sources.list"
served
# The README's block, with the test's URL and the first key's fingerprint.
# shellcheck disable=SC2016 # the backquotes of markdown
sed -n '/^## From the apt repository$/,/^## /p' README.md | sed -n '/^```sh$/,/^```$/{/^```/d;p}' |
    sed -e "s|^url=.*|url=$url|" -e "s|^key=.*|key=$first|" >"$root/tmp/setup"
if ! grep -qx "url=$url" "$root/tmp/setup" || ! grep -qx "key=$first" "$root/tmp/setup"; then
    abort "the README's block does not set url and key: $(cat -- "$root/tmp/setup")"
fi
in_root sh -ex /tmp/setup >"$work/setup.log" 2>&1 || { cat -- "$work/setup.log" >&2; abort "the README's lines failed"; }
! grep -q '^[WE]:' "$work/setup.log" || { cat -- "$work/setup.log" >&2; abort "apt warned as the README's lines ran"; }
installed "$v1"
# A key of another fingerprint: the README's check stops the lines there.
sed "s|^key=.*|key=$another|" "$root/tmp/setup" >"$root/tmp/setup-another"
if in_root sh -e /tmp/setup-another >"$work/setup-another.log" 2>&1; then
    abort "the README's lines went on with a key of another fingerprint"
fi
echo "== apt changelog prints the change log, and apt-file finds the program"
# Quiet, so that it prints no line of its download among the change log's.
in_root apt-get -qq changelog digit-splitter >"$work/changelog.txt" 2>"$work/changelog.log" ||
    { cat -- "$work/changelog.log" >&2; abort "apt-get changelog digit-splitter failed"; }
diff -- debian/changelog "$work/changelog.txt" >&2 || abort "apt-get changelog does not print the change log of $v1"
in_root apt-file update >"$work/apt-file.log" 2>&1 || { cat -- "$work/apt-file.log" >&2; abort "apt-file update failed"; }
[ "$(in_root apt-file search /usr/bin/digit-splitter)" = "digit-splitter: /usr/bin/digit-splitter" ] ||
    { cat -- "$work/apt-file.log" >&2; abort "apt-file does not find /usr/bin/digit-splitter"; }

# What the DIR/apt $1 leads to, and what that holds.
apt_state() { readlink -- "$1" && snapshot "$1/"; }
# The hidden folders in DIR $1 but the one DIR/apt leads to.
others() { find "$1" -mindepth 1 -maxdepth 1 -name '.digit-splitter-apt-*' ! -name "$(basename -- "$(realpath -- "$1/apt")")"; }
# Makes the repository of DIR $1 anew, signed by the first key, as the
# release does, with the commit's own keyring and URL.
repository() { release/apt-repository "$url" "$work/v1/keyring/digit-splitter-archive-keyring.pgp" "$1" "$first"; }
# Makes DIR/apt anew as the maintainer does, by the release's --refresh from
# the clone $1 with the options $2..., into DIR $dir unless --dir gives
# another.
refresh() {
    local clone=$work/$1
    shift
    (cd "$clone" && timeout 300 release/publish --cache "$cache" "$@" --refresh "$dir")
}

# A gpg that, before it starts, says so in a file and waits 2 s.
mkdir -- "$work/slow-gpg"
{
    echo "#!/bin/sh"
    printf ': >%q\nsleep 2\nexec %q "$@"\n' "$work/gpg-started" "$(command -v gpg)"
} >"$work/slow-gpg/gpg"
chmod +x -- "$work/slow-gpg/gpg"
# The cases that take copies of DIR as the first release left it, in the
# background, meanwhile DIR goes on: their output goes to $work/copies.log.
first_dir=$work/first-dir
cp -a -- "$dir" "$first_dir"
copies_case() {
    echo "== a package already in the pool is never changed: the repository is refused, DIR/apt as it was"
    cp -a -- "$first_dir" "$work/changed"
    deb=digit-splitter_${v1}_amd64.deb
    # The same version built again otherwise: a whole package, of other bytes,
    # signed as the maintainer would.
    dpkg-deb --raw-extract "$folder/$deb" "$work/unpacked"
    dpkg-deb --build -Zgzip --root-owner-group "$work/unpacked" "$work/changed/${folder##*/}/$deb" >/dev/null
    ! cmp -s -- "$folder/$deb" "$work/changed/${folder##*/}/$deb" || abort "the package built again is the same bytes"
    (cd "$work/changed/${folder##*/}" && grep -vF "  $deb" SHA256SUMS >SHA256SUMS.new && sha256sum -- "$deb" >>SHA256SUMS.new &&
        mv SHA256SUMS.new SHA256SUMS)
    release/sign "$work/changed/${folder##*/}" "$keyring" "$first"
    before_changed=$(apt_state "$work/changed/apt")
    if output=$(repository "$work/changed" 2>&1) || [[ $output != *"pool with other bytes"* ]]; then
        abort "a package changed under its version was taken into the pool: $output"
    fi
    [ "$(apt_state "$work/changed/apt")" = "$before_changed" ] || abort "a refused repository changed DIR/apt"
    [ -z "$(others "$work/changed")" ] || abort "a refused repository left its hidden folder"
    # Without the repository, that DIR's is made, and lists that package by its
    # own bytes, not by the fields of the one of the same name seen before.
    rm -rf -- "$work/changed/apt" "$work/changed/$(readlink -- "$work/changed/apt")"
    repository "$work/changed" >/dev/null
    hash=$(sha256sum <"$work/changed/${folder##*/}/$deb")
    grep -qx "SHA256: ${hash%% *}" "$work/changed/apt/dists/stable/main/binary-amd64/Packages" ||
        abort "the amd64 list does not give the package in the pool its own SHA256"
    rm -rf -- "$work/changed"

    echo "== only signed versions go in: a version folder without a signature, or another key's, or a package SHA256SUMS does not list, is refused, and so is a key the keyring lacks"
    for signature in none another; do
        cp -a -- "$first_dir" "$work/unsigned"
        cp -a -- "$folder" "$work/unsigned/digit-splitter-9.9.9"
        if [ "$signature" = none ]; then
            rm -- "$work/unsigned/digit-splitter-9.9.9/SHA256SUMS.asc"
        else
            GNUPGHOME=$other_home gpg --batch --yes --local-user "$another" --armor --detach-sign \
                --output "$work/unsigned/digit-splitter-9.9.9/SHA256SUMS.asc" -- "$work/unsigned/digit-splitter-9.9.9/SHA256SUMS"
        fi
        before_unsigned=$(apt_state "$work/unsigned/apt")
        if output=$(repository "$work/unsigned" 2>&1) ||
            [[ $output != *"digit-splitter-9.9.9/SHA256SUMS.asc is not a signature by a key of the archive's keyring"* ]]; then
            abort "a version folder signed by $signature was taken into the repository: $output"
        fi
        [ "$(apt_state "$work/unsigned/apt")" = "$before_unsigned" ] || abort "a refused repository changed DIR/apt"
        rm -rf -- "$work/unsigned"
    done
    # A package its folder's SHA256SUMS does not list is refused, not taken.
    cp -a -- "$first_dir" "$work/unlisted"
    cp -- "$folder/digit-splitter_${v1}_amd64.deb" "$work/unlisted/${folder##*/}/evil_6.6.6_all.deb"
    before_unlisted=$(apt_state "$work/unlisted/apt")
    if output=$(repository "$work/unlisted" 2>&1) || [[ $output != *"evil_6.6.6_all.deb is not in its folder's SHA256SUMS"* ]]; then
        abort "a package that SHA256SUMS does not list was taken: $output"
    fi
    [ "$(apt_state "$work/unlisted/apt")" = "$before_unlisted" ] || abort "a refused repository changed DIR/apt"
    rm -rf -- "$work/unlisted"
    # Signed by a key the archive's keyring lacks, no user could check it: it
    # is refused before it is put in place.
    cp -a -- "$first_dir" "$work/unknown"
    before_unknown=$(apt_state "$work/unknown/apt")
    if output=$(release/apt-repository "$url" "$keyring" "$work/unknown" "$second" 2>&1) ||
        [[ $output != *"the archive's keyring does not verify the signatures of InRelease"* ]]; then
        abort "a repository signed by a key the keyring lacks was made: $output"
    fi
    [ "$(apt_state "$work/unknown/apt")" = "$before_unknown" ] || abort "a refused repository changed DIR/apt"
    rm -rf -- "$work/unknown"

    echo "== stopped or killed as it signs, the repository leaves DIR/apt as it was"
    # Remakes the repository of DIR $1 with that gpg, as a process group of its
    # own, and sends the group the signal $2 once gpg is started (within 60 s);
    # it must end with status $3 and DIR/apt as it was.
    interrupted() {
        local before status=0 waited=0 pid
        before=$(apt_state "$1/apt")
        rm -f -- "$work/gpg-started"
        set -m
        PATH=$work/slow-gpg:$PATH timeout 60 release/apt-repository "$url" "$keyring" "$1" "$first" >/dev/null 2>&1 &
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
        # (bash's report of the job killed is not the test's.)
        { wait "$pid"; } 2>/dev/null || status=$?
        [ "$status" -eq "$3" ] || abort "SIG$2 as it signed ended the repository with status $status"
        [ "$(apt_state "$1/apt")" = "$before" ] || abort "SIG$2 as it signed changed DIR/apt"
    }
    cp -a -- "$first_dir" "$work/stopped"
    interrupted "$work/stopped" TERM 143
    [ -z "$(others "$work/stopped")" ] || abort "the repository stopped by SIGTERM left $(others "$work/stopped")"
    interrupted "$work/stopped" KILL 137
    [ -n "$(others "$work/stopped")" ] || abort "SIGKILL as it signed left no hidden folder: the test proves nothing"
    # The next removes what the killed one left, and the repository it replaces.
    repository "$work/stopped" >/dev/null
    [ -z "$(others "$work/stopped")" ] || abort "the repository after SIGKILL left $(others "$work/stopped")"
    rm -rf -- "$work/stopped"

    echo "== DIR/apt is found by what it resolves to, however its link is written"
    for form in relative absolute; do
        cp -a -- "$first_dir" "$work/linked"
        live=$(readlink -- "$work/linked/apt")
        if [ "$form" = relative ]; then
            ln -sfn -- "./$live" "$work/linked/apt"
        else
            ln -sfn -- "$work/linked/$live" "$work/linked/apt"
        fi
        # A repository that fails leaves the live one whole; one that passes
        # replaces it, and removes it.
        before_linked=$(snapshot "$work/linked/apt/")
        if repository_output=$(release/apt-repository "$url" "$keyring" "$work/linked" "$another" 2>&1); then
            abort "a repository signed by another key's public half alone was made: $repository_output"
        fi
        [ "$(snapshot "$work/linked/apt/")" = "$before_linked" ] ||
            abort "with the link written $form, a failed repository changed the live one"
        repository "$work/linked" >/dev/null
        gpgv --keyring "$keyring" -- "$work/linked/apt/dists/stable/InRelease" 2>/dev/null ||
            abort "with the link written $form, DIR/apt is not a whole repository"
        if [ -e "$work/linked/$live" ] || [ -n "$(others "$work/linked")" ]; then
            abort "with the link written $form, the repository replaced was left"
        fi
        rm -rf -- "$work/linked"
    done

    echo "== refreshed, a copy is never dated before the Release it replaces, and its old by-hash copies are pruned"
    # A copy's: its Release dated an hour ahead of this machine's clock (as one
    # made on another machine might be), and by-hash copies that no Release
    # names, one whose time has passed and one whose time has not.
    cp -a -- "$first_dir" "$work/refreshed"
    live=$(realpath -- "$work/refreshed/apt")
    by_hash=$live/dists/stable/main/binary-amd64/by-hash/SHA256
    past=$(printf '0%.0s' {1..64})
    coming=$(printf '1%.0s' {1..64})
    ahead=$(($(date -u +%s) + 3600))
    sed -i "s/^Date: .*/Date: $(stamp "$ahead")/" -- "$live/dists/stable/Release"
    printf 'past\n' >"$by_hash/$past"
    touch -d '40 days ago' -- "$by_hash/$past"
    printf 'coming\n' >"$by_hash/$coming"
    touch -d '10 days' -- "$by_hash/$coming"
    (cd "$work/v1" && timeout 300 release/publish --cache "$work/copies-cache" --sign "$first" --refresh "$work/refreshed") \
        >"$work/refresh-copy.log" 2>&1 || { cat -- "$work/refresh-copy.log" >&2; abort "the refresh of the copy failed"; }
    refreshed=$work/refreshed/apt/dists/stable
    [ "$(field "$refreshed/Release" Date)" = "$(stamp "$ahead")" ] ||
        abort "the refreshed Release is dated $(field "$refreshed/Release" Date), before the one it replaces, $(stamp "$ahead")"
    by_hash=$refreshed/main/binary-amd64/by-hash/SHA256
    [ ! -e "$by_hash/$past" ] || abort "a by-hash copy past its time, which no Release names, was kept"
    [ -e "$by_hash/$coming" ] || abort "a by-hash copy still in its time was removed"
    [ "$(stat -c %Y -- "$by_hash/${old_packages%% *}")" -eq "$(date -u -d "$(field "$refreshed/Release" Valid-Until)" +%s)" ] ||
        abort "the by-hash copy of the list the Release names is not dated by its Valid-Until"
    # But for its dates and signatures, the same repository as before.
    diff <(grep -vE '^(Date|Valid-Until):' "$first_dir/apt/dists/stable/Release") <(grep -vE '^(Date|Valid-Until):' "$refreshed/Release") ||
        abort "the refreshed Release differs from the one it replaces in more than its dates"
    rm -rf -- "$work/refreshed"
}
copies_case >"$work/copies.log" 2>&1 &
copies_pid=$!

echo "== refreshed, DIR/apt is dated and signed anew, valid for the days given"
# DIR's, valid for 7 days.
refresh v1 --sign "$first" --valid-for 7 >"$work/refresh.log" 2>&1 ||
    { cat -- "$work/refresh.log" >&2; abort "the refresh failed"; }
date=$(date -u -d "$(field "$suite/Release" Date)" +%s)
[ "$(field "$suite/Release" Valid-Until)" = "$(stamp $((date + 7 * 86400)))" ] ||
    abort "--valid-for 7 did not make the Release valid for 7 days: $(grep -E '^(Date|Valid-Until):' "$suite/Release")"
echo "== apt refuses a copy past its Valid-Until, and takes the repository refreshed"
# A copy whose Release is dated 31 days back, valid until a day ago, and
# signed again by the same key; the root forgets what it had of the
# repository, as a fresh client would, so that only its time is judged.
now=$(date -u +%s)
backdated() {
    sed -i -e "s/^Date: .*/Date: $(stamp $((now - 31 * 86400)))/" \
        -e "s/^Valid-Until: .*/Valid-Until: $(stamp $((now - 86400)))/" dists/stable/Release
    gpg --batch --yes --local-user "$first" --clearsign --output dists/stable/InRelease dists/stable/Release
    gpg --batch --yes --local-user "$first" --armor --detach-sign --output dists/stable/Release.gpg dists/stable/Release
}
served backdated
rm -f -- "$root/var/lib/apt/lists/"127.0.0.1[:_]*
if in_root apt-get --error-on=any update >"$work/update.log" 2>&1 || ! grep -q "is expired" "$work/update.log"; then
    cat "$work/update.log" >&2
    abort "apt-get update did not refuse a repository past its Valid-Until"
fi
served
updated "failed on the refreshed repository"
installed "$v1"

echo "== a signed partial release leaves DIR/apt as it was, and one whose package the pool holds otherwise is refused before it publishes"
# In copies of DIR, with copies of the cache, meanwhile the newer versions
# are released into DIR: a partial release of this commit, and of the same
# version otherwise (another maintainer's name).
partial_case() {
    local dir=$work/partial-dir before partial output status=0
    before=$(apt_state "$dir/apt")
    release "$work/v1" "$work/partial-cache" --sign "$first" --architectures arm64
    partial=$dir/digit-splitter-$v1-partial-arm64
    gpgv --keyring "$partial/digit-splitter-archive-keyring.pgp" -- "$partial/SHA256SUMS.asc" "$partial/SHA256SUMS" 2>/dev/null ||
        abort "gpgv does not verify the partial release's SHA256SUMS.asc"
    [ "$(apt_state "$dir/apt")" = "$before" ] || abort "a partial release changed DIR/apt"
    # A version, once published, never changes.
    output=$(cd "$work/v1" && timeout 60 release/publish --cache "$work/partial-cache" --sign "$first" \
        --architectures arm64 "$dir" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || [[ $output != *"$partial is already published"* ]]; then
        abort "the same release again was not refused as published (status $status): $output"
    fi
    # The same version, another's: refused once built, before it publishes.
    git clone --quiet -- "$work/v1" "$work/other"
    sed -i '0,/^ -- .*</s/^ -- [^<]*</ -- another maintainer </' "$work/other/debian/changelog"
    git -C "$work/other" -c user.name=test -c user.email=test@example.invalid commit --quiet -am "Another maintainer"
    before=$(snapshot "$dir")
    status=0
    output=$(cd "$work/other" && timeout 1800 release/publish --cache "$work/partial-cache" --sign "$first" \
        --architectures amd64 "$dir" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || [[ $output != *"pool with other bytes"* ]]; then
        abort "a release whose package the pool holds otherwise was not refused (status $status): $output"
    fi
    [ "$(snapshot "$dir")" = "$before" ] || abort "a release refused for the pool changed DIR: $(entries "$dir" | tr '\0' '\n')"
}
cp -a -- "$dir" "$work/partial-dir"
mkdir -- "$work/partial-cache"
cp -al -- "$cache/." "$work/partial-cache/"
partial_case >"$work/partial.log" 2>&1 &
partial_pid=$!

echo "== the next version, signed by the first key and a second, which its keyring package brings"
clone_for v2 "$v2" "$first" "$second"
# Stopped while it makes the repository anew, once its version folder has its
# name: no success, and DIR/apt as it was; refreshed, as the release says,
# it is made.
before=$(apt_state "$dir/apt")
set -m
(cd "$work/v2" && exec env --default-signal=INT,TERM,HUP PATH="$work/slow-gpg:$PATH" \
    release/publish --cache "$cache" --sign "$first" --sign "$second" "$dir") >"$work/stopped.log" 2>&1 &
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
# Its gpg takes 2 s for each of the repository's two signatures.
sleep 1
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 130 ] || [ ! -d "$dir/digit-splitter-$v2" ] ||
    [ "$(tail -n 1 "$work/stopped.log")" != "release: $dir/digit-splitter-$v2 is published; stopped by a signal before $dir/apt was made anew, which is as it was: make it with release/publish --refresh" ]; then
    tail -n 20 "$work/stopped.log" >&2
    abort "SIGTERM as the repository was made anew ended the release with status $status"
fi
[ "$(apt_state "$dir/apt")" = "$before" ] || abort "SIGTERM as the repository was made anew changed DIR/apt"
refresh v2 --sign "$first" --sign "$second" >"$work/refresh.log" 2>&1 ||
    { cat -- "$work/refresh.log" >&2; abort "the refresh after the stopped release failed"; }
[ "$(sha256sum <"$suite/main/binary-amd64/by-hash/SHA256/${old_packages%% *}")" = "$old_packages" ] ||
    abort "the repository no longer holds the previous amd64 list by its hash"
[ "$(gpgv --status-fd 1 --keyring "$work/v2/keyring/digit-splitter-archive-keyring.pgp" -- "$suite/InRelease" 2>/dev/null |
    grep -c '^\[GNUPG:\] VALIDSIG ')" -eq 2 ] || abort "the InRelease of $v2 does not carry both keys' signatures"
served
updated "warned or failed on the repository signed by both keys"
in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; abort "apt-get upgrade failed"; }
installed "$v2"
gpg --batch --with-colons --show-keys -- "$root/usr/share/keyrings/digit-splitter-archive-keyring.pgp" |
    grep -qxF "fpr:::::::::$second:" || abort "the keyring package of $v2 did not bring the second key"
wait "$partial_pid" || { cat -- "$work/partial.log" >&2; abort "the signed partial release's case failed"; }

echo "== the version after, signed by the second key alone: apt takes it without a warning"
clone_for v3 "$v3" "$first" "$second"
release "$work/v3" "$cache" --sign "$second"
[ "$(gpgv --status-fd 1 --keyring "$work/v3/keyring/digit-splitter-archive-keyring.pgp" -- "$suite/InRelease" 2>/dev/null |
    grep '^\[GNUPG:\] VALIDSIG ' | awk '{ print $NF }')" = "$second" ] ||
    abort "the InRelease of $v3 is not signed by the second key alone"
served
updated "warned or failed on the repository signed by the second key alone"
in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; abort "apt-get upgrade failed"; }
installed "$v3"

echo "== apt refuses a changed InRelease, the repository under another key, and a changed package"
# A changed InRelease: its signed Origin field.
served sed -i 's/^Origin: digit-splitter$/Origin: digit-splitteR/' dists/stable/InRelease
! cmp -s -- "$www/dists/stable/InRelease" "$suite/InRelease" || abort "the changed InRelease is not changed"
# Runs apt-get update, which must fail saying $1; then apt-get upgrade, which
# must leave the version installed.
refused_update() {
    if in_root apt-get --error-on=any update >"$work/update.log" 2>&1 || ! grep -q "$1" "$work/update.log"; then
        cat "$work/update.log" >&2
        abort "apt-get update did not refuse it with $1"
    fi
    in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; abort "apt-get upgrade failed"; }
    installed "$v3"
}
refused_update "BADSIG"
# Signed by another key, the repository's own files changed to its, in a
# Release newer than the one the root has.
resign() {
    local sign=(gpg --batch --yes --local-user "$another")
    sed -i "s/^Date: .*/Date: $(stamp $(($(date -u +%s) + 1)))/" dists/stable/Release
    GNUPGHOME=$other_home "${sign[@]}" --clearsign --output dists/stable/InRelease dists/stable/Release
    GNUPGHOME=$other_home "${sign[@]}" --armor --detach-sign --output dists/stable/Release.gpg dists/stable/Release
    cp -- "$work/another.pgp" digit-splitter-archive-keyring.pgp
}
served resign
refused_update "NO_PUBKEY"
# A byte changed in a package of the version after: the lists are fetched,
# the package is not installed.
in_root apt-get install -y --allow-downgrades "digit-splitter=$v2" "digit-splitter-archive-keyring=$v2" \
    >"$work/downgrade.log" 2>&1 || { cat "$work/downgrade.log" >&2; abort "apt-get could not downgrade to $v2"; }
# What the root downloaded of the version after, it has no more.
in_root apt-get clean
served change_byte "pool/main/d/digit-splitter/digit-splitter_${v3}_amd64.deb"
updated "failed on the repository with a changed package"
if in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || ! grep -q "Hash Sum mismatch" "$work/upgrade.log"; then
    cat "$work/upgrade.log" >&2
    abort "apt-get upgrade did not refuse the changed package"
fi
served
updated "failed on the repository"
in_root apt-get upgrade -y >"$work/upgrade.log" 2>&1 || { cat "$work/upgrade.log" >&2; abort "apt-get upgrade failed"; }
installed "$v3"
wait "$copies_pid" || { cat -- "$work/copies.log" >&2; abort "a case on a copy of DIR failed"; }
cat -- "$work/copies.log"
finish "apt_repository_test: passed"
