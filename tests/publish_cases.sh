#!/usr/bin/env bash
# release/publish, one case at a time, each in a clone of its own of the
# source tree's HEAD commit, with a DIR and a cache of its own, so that any
# number run side by side: what it refuses, within 60 s and leaving DIR as it
# was; its options; two releases at once; a terminal's Ctrl-C and a TERM as
# it works, and a SIGKILL of the release alone, each ending every step and
# publishing nothing, and the release after it; the commit's bytes published
# whatever the tree holds meanwhile; a signed release from a source tree
# whose path holds UTF-8 and brackets, with a relative GNUPGHOME; and no wine
# left when the Windows tests are stopped.
#
# The cases release amd64 alone (or the Windows zip), so that each runs in a
# minute or two. Their caches start as copies of one that the apt case fills,
# sharing its files: what apt downloaded once is fetched no more, and the
# roots kept there are made no more (but for the case that stops a release
# as it makes its root). The shared cache is kept from one run to the next.
#
# Needs root, the network to Debian's archive (MIRROR, as release/roots.sh
# takes it) and every tool of the release.
#
# Usage: tests/publish_cases.sh --list
#          the cases, one to a line: the name, and whether it needs the apt
#          case first (apt) or not (-)
#        tests/publish_cases.sh SOURCE CASES apt
#          fills the shared cache CASES/cache by a release of amd64 and Windows
#        tests/publish_cases.sh SOURCE CASES NAME
#          runs the case NAME
#   SOURCE  the source tree, a git checkout, whose HEAD commit is released
#   CASES   the folder the cases share
cases=(
    "refuses-edited-file -" "refuses-future-date -" "refuses-dir-in-tree -" "refuses-dir-holding-tree -"
    "refuses-dir-and-cache-nested -" "refuses-control-characters -" "refuses-unmakeable-dir -"
    "refuses-foreign-cache -"
    "refuses-mirror-of-words -" "refuses-no-network -" "refuses-closed-port -" "refuses-silent-archive -"
    "options -" "two-at-once apt" "interrupted-making-roots apt" "terminated-building apt"
    "killed-alone-then-rerun apt" "commit-bytes apt" "signed-from-odd-path apt" "windows-no-wine-left apt"
)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${cases[@]}"
    exit 0
fi
[ $# -eq 3 ] || { echo "usage: tests/publish_cases.sh --list | SOURCE CASES NAME" >&2; exit 2; }

# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"
source=$(realpath -- "$1")
shared=$(realpath -m -- "$2")
name=$3
[ "$(id -u)" = 0 ] || abort "the cases run as root, as the release does"
for tool in git:git gpg:gpg gpg-agent:gpg-agent gpgv:gpgv unshare:util-linux setsid:util-linux mount:mount; do
    command -v "${tool%%:*}" >/dev/null || abort "${tool%%:*} not found; install the Debian package ${tool#*:}"
done
[ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ] ||
    echo "publish_cases.sh: note: the cases release HEAD; the tree's uncommitted changes are left out"

# The case's own clone, cache (sharing the apt case's files), DIR, and in DIR
# an earlier version and a file of another's, which no release may change.
clone=$work/clone
cache=$work/cache
dir=$work/dir
git clone --quiet -- "$source" "$clone"
mkdir -p -- "$cache" "$dir/digit-splitter-0.9"
[ ! -d "$shared/cache/apt" ] || cp -al -- "$shared/cache/." "$cache/"
# This case stops the release as it makes its root: none is kept for it.
[ "$name" != interrupted-making-roots ] || rm -rf -- "$cache/roots"
echo theirs >"$dir/theirs"
echo earlier >"$dir/digit-splitter-0.9/SHA256SUMS"
before=$(snapshot "$dir")
version=$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Version)

# Whether DIR holds what it held.
dir_as_before() { [ "$(snapshot "$dir")" = "$before" ]; }
# Runs the release with the arguments $3... in the clone, under the
# environment settings $2 (words, or -): it must fail within 60 s saying $1,
# and leave DIR as it was.
refused() {
    local says=$1 settings=() status=0 output
    [ "$2" = - ] || read -r -a settings <<<"$2"
    shift 2
    output=$(cd "$clone" && env "${settings[@]}" timeout 60 release/publish --cache "$cache" "$@" 2>&1) || status=$?
    verdict "release/publish $*" "$status" "$output" "$says"
    [ "$status" -ne 124 ] || fail "release/publish $* did not end within 60 s"
    dir_as_before || fail "release/publish $* changed DIR: $(entries "$dir" | tr '\0' '\n')"
}
# Starts the release with the arguments $@ in the clone, as a terminal starts
# a job: in a process group of its own, which `started` names; its output
# goes to $work/started.log.
started=
start() {
    (cd "$clone" && exec setsid release/publish --cache "$cache" "$@") >"$work/started.log" 2>&1 &
    started=$!
}
# However the case ends, a release it started is stopped.
# shellcheck disable=SC2317 # run when the case exits
before_exit() {
    [ -z "$started" ] || kill -KILL -- "-$started" "$started" 2>/dev/null || true
    [ -z "${silent:-}" ] || kill "$silent" 2>/dev/null || true
}
# Ends the case with the failure $*, showing what the release printed.
started_failed() {
    cat -- "$work/started.log" >&2
    abort "$@"
}
# Waits, $2 seconds at most, until the release started has printed a line
# holding $1; else ends the case.
awaits() {
    local deadline=$((SECONDS + $2))
    until grep -qF -- "$1" "$work/started.log"; do
        kill -0 "$started" 2>/dev/null || started_failed "the release ended before it printed \"$1\""
        [ "$SECONDS" -lt "$deadline" ] || started_failed "the release did not print \"$1\" within $2 s"
        sleep 0.2
    done
}
# Waits, 60 s at most, for the release started, which must end with the
# status $1.
ends_with() {
    local deadline=$((SECONDS + 60)) status=0
    while kill -0 "$started" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || started_failed "the release did not end within 60 s"
        sleep 0.2
    done
    wait "$started" || status=$?
    started=
    [ "$status" -eq "$1" ] || started_failed "the release ended with status $status, not $1"
}
# The processes of the case's release, one to a line (number, name: command
# line): those whose root lies in the case's folder (the builds in their
# roots), and those whose command line names it (the pattern's bracket keeps
# grep from finding itself). Two quick looks, so that a busy machine does not
# slow a wait for a short-lived process.
steps() {
    local proc
    {
        find /proc/[0-9]*/root -maxdepth 0 -lname "$work/*" 2>/dev/null | sed 's|/root$||'
        grep -lE -- "${work}[/]" /proc/[0-9]*/cmdline 2>/dev/null | sed 's|/cmdline$||'
    } | sort -u | while read -r proc; do
        if [ "$proc" = "/proc/$$" ] || [ "$proc" = "/proc/$BASHPID" ]; then continue; fi
        printf '%s %s: %s\n' "${proc#/proc/}" "$(cat 2>/dev/null "$proc/comm")" \
            "$(tr '\0' ' ' 2>/dev/null <"$proc/cmdline")"
    done
}
# Fails unless, within $1 seconds, no process of the case's release lives.
no_steps_left() {
    local deadline=$((SECONDS + $1)) left
    while left=$(steps) && [ -n "$left" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { fail "after $1 s these still run: $left"; return; }
        sleep 0.5
    done
}
# Whether DIR holds what it held and the published version folder more,
# whose SHA256SUMS checks.
published() {
    local folder=$dir/digit-splitter-$version$1
    [ -d "$folder" ] || { fail "$folder was not published: $(entries "$dir" | tr '\0' '\n')"; return; }
    (cd "$folder" && sha256sum --check --quiet SHA256SUMS) || fail "$folder's SHA256SUMS does not check"
    rm -rf -- "$folder"
    dir_as_before || fail "DIR holds more than the version folder: $(entries "$dir" | tr '\0' '\n')"
}

case $name in
apt)
    mkdir -p -- "$shared/cache"
    (cd "$clone" && timeout 900 release/publish --cache "$shared/cache" --architectures amd64,windows-x86_64 \
        "$work/out") >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; abort "the release that fills the cache failed"; }
    rm -rf -- "$shared/cache/logs"
    ;;
refuses-edited-file)
    echo "// edited" >>"$clone/main.cpp"
    refused "the tracked files have changes" - "$dir"
    ;;
refuses-future-date)
    {
        printf 'digit-splitter (%s) unstable; urgency=medium\n\n  * Later.\n\n' "$version.1"
        printf ' -- A Maintainer <a@example.org>  %s\n\n' "$(date -R -d 'now + 2 days')"
        cat "$clone/debian/changelog"
    } >"$work/changelog"
    cp -- "$work/changelog" "$clone/debian/changelog"
    git -C "$clone" -c user.name=case -c user.email=case@invalid commit --quiet -am later
    refused "dated in the future" - "$dir"
    ;;
refuses-dir-in-tree)
    refused "lies in $clone" - "$clone/out"
    refused "lies in $clone" - "$clone/debian/../../clone/out"
    ;;
refuses-dir-holding-tree)
    refused "holds $clone" - "$work"
    refused "holds" - /
    ;;
refuses-dir-and-cache-nested)
    refused "lies in $cache" - "$cache/out"
    refused "holds $dir/cache" - --cache "$dir/cache" "$dir"
    ;;
refuses-foreign-cache)
    # A folder of the user's own as the cache: refused, its files kept, and
    # no DIR made for the refused release.
    mkdir -p -- "$work/mine/work"
    echo mine >"$work/mine/work/notes"
    refused "holds files that are not a release's cache" - --cache "$work/mine" "$dir"
    [ "$(cat "$work/mine/work/notes" 2>/dev/null)" = mine ] || fail "the release took the user's own files"
    refused "holds files that are not a release's cache" - --cache "$work/mine" "$work/new/dir"
    [ ! -e "$work/new" ] || fail "a refused release made $work/new"
    ;;
refuses-control-characters)
    refused "holds a control character" - "$dir/new"$'\n'"line"
    refused "holds a control character" - --cache "$work/a"$'\t'"b" "$dir"
    ;;
refuses-unmakeable-dir)
    refused "cannot make" - /proc/digit-splitter-release
    ;;
refuses-mirror-of-words)
    # A URL with a space, given through the environment as it is.
    status=0
    output=$(cd "$clone" && MIRROR="http://deb.debian.org/debian bookworm main" timeout 60 \
        release/publish --cache "$cache" "$dir" 2>&1) || status=$?
    verdict "a MIRROR of words" "$status" "$output" "MIRROR is not one URL"
    dir_as_before || fail "a MIRROR of words changed DIR"
    ;;
refuses-no-network)
    # No network at all: the root cannot be made, and the failure names the
    # mirror, within the archive deadline.
    status=0
    output=$(cd "$clone" && timeout 600 unshare --net release/publish --cache "$cache" --architectures amd64 \
        "$dir" 2>&1) || status=$?
    verdict "without a network" "$status" "$output" "the archive's signed lists could not be fetched from http://deb.debian.org/debian"
    dir_as_before || fail "a release without a network changed DIR"
    ;;
refuses-closed-port)
    status=0
    output=$(cd "$clone" && MIRROR=http://127.0.0.1:9/debian timeout 600 release/publish --cache "$cache" \
        --architectures amd64 "$dir" 2>&1) || status=$?
    verdict "a closed port" "$status" "$output" "the archive's signed lists could not be fetched from http://127.0.0.1:9/debian"
    dir_as_before || fail "a release from a closed port changed DIR"
    ;;
refuses-silent-archive)
    # An archive that accepts connections and never answers.
    perl -MIO::Socket::INET -e '$| = 1; my $s = IO::Socket::INET->new(Listen => 64, LocalAddr => "127.0.0.1:0")
        or die "no socket: $!"; print $s->sockport, "\n"; sleep 900' >"$work/silent.port" &
    silent=$!
    deadline=$((SECONDS + 10))
    until [ -s "$work/silent.port" ]; do
        sleep 0.1
        [ "$SECONDS" -lt "$deadline" ] || abort "the silent archive never listened"
    done
    mirror=http://127.0.0.1:$(cat "$work/silent.port")/debian
    status=0
    output=$(cd "$clone" && MIRROR=$mirror timeout 600 release/publish --cache "$cache" --architectures amd64 \
        "$dir" 2>&1) || status=$?
    verdict "a silent archive" "$status" "$output" "the archive's signed lists could not be fetched from $mirror"
    [ "$status" -ne 124 ] || fail "the release waited on a silent archive for 600 s"
    dir_as_before || fail "a release from a silent archive changed DIR"
    ;;
options)
    status=0
    output=$(cd "$clone" && release/publish --help 2>&1) || status=$?
    if [ "$status" -ne 0 ] || [[ $output != "usage: release/publish"* ]]; then
        fail "--help gave status $status: $output"
    fi
    refused "unknown option '--bogus'" - --bogus "$dir"
    refused "give one DIR" - "$dir" "$work/other"
    refused "give one DIR, not 'armhf' '$dir' (the names of --architectures are joined by commas alone)" - \
        --architectures arm64,armel armhf "$dir"
    refused "'armel armhf' is not one" - --architectures "arm64,armel armhf" "$dir"
    refused "'sparc' is not a row of release/architectures" - --architectures amd64,sparc "$dir"
    refused "'' is not one" - --architectures amd64,,arm64 "$dir"
    refused "--cache needs a value" - --cache
    refused "--valid-for takes a number of days from 1 to 9999, not '0'" - --valid-for 0 "$dir"
    refused "--valid-for takes a number of days from 1 to 9999, not '30d'" - --valid-for 30d "$dir"
    refused "--refresh needs --sign" - --refresh "$dir"
    refused "--refresh builds nothing" - --sign 0123456789ABCDEF0123456789ABCDEF01234567 --refresh \
        --architectures amd64 "$dir"
    ;;
two-at-once)
    # A second release into the same DIR, or with the same cache, fails at
    # once while the first runs, changing nothing of DIR but what the first
    # is writing, its hidden folder; the first, stopped, leaves DIR as it was.
    start --architectures amd64 "$dir"
    awaits "== the source package" 60
    hidden=$dir/.digit-splitter-$version-partial-amd64.new
    others() { find "$dir" -mindepth 1 -path "$hidden" -prune -o -printf '%y %m %P\n' | LC_ALL=C sort; }
    listed=$(others)
    mkdir -p -- "$work/cache2"
    status=0
    output=$(cd "$clone" && timeout 60 release/publish --cache "$work/cache2" --architectures amd64 "$dir" 2>&1) ||
        status=$?
    verdict "the same DIR" "$status" "$output" "another release is writing to $dir"
    [ "$(others)" = "$listed" ] || fail "the refused release changed DIR: $(others)"
    status=0
    output=$(cd "$clone" && timeout 60 release/publish --cache "$cache" --architectures amd64 "$work/dir2" 2>&1) ||
        status=$?
    verdict "the same cache" "$status" "$output" "another release is using the cache $cache"
    [ ! -e "$work/dir2" ] || fail "the refused release made its DIR"
    kill -TERM "$started"
    ends_with 130
    no_steps_left 30
    dir_as_before || fail "the stopped release changed DIR"
    ;;
interrupted-making-roots | terminated-building)
    # Ctrl-C at a terminal, to the whole group, as the roots are made; TERM
    # to the release alone as the package builds. Every step ends, and DIR is
    # as it was.
    start --architectures amd64 "$dir"
    if [ "$name" = interrupted-making-roots ]; then
        awaits "== each architecture" 120
        sleep 2
        kill -INT -- "-$started"
    else
        awaits "amd64: root made" 300
        sleep 5
        kill -TERM "$started"
    fi
    ends_with 130
    grep -qF "release: stopped by a signal; $dir is as it was" "$work/started.log" ||
        started_failed "the stopped release does not say so"
    no_steps_left 30
    dir_as_before || fail "the stopped release changed DIR"
    ;;
killed-alone-then-rerun)
    # SIGKILL to the release's own process alone: the kernel ends its steps,
    # nothing is published, and the next release publishes.
    start --architectures amd64 "$dir"
    awaits "amd64: root made" 300
    sleep 5
    kill -KILL "$started"
    ends_with 137
    no_steps_left 30
    [ ! -e "$dir/digit-splitter-$version-partial-amd64" ] || fail "a killed release published"
    start --architectures amd64 "$dir"
    deadline=$((SECONDS + 600))
    while kill -0 "$started" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 1; done
    ends_with 0
    grep -qxF "release: published $dir/digit-splitter-$version-partial-amd64" "$work/started.log" ||
        started_failed "the release after the kill does not say it published"
    published -partial-amd64
    ;;
commit-bytes)
    # The tree changes as the release runs: what is published is the commit.
    commit=$(git -C "$clone" rev-parse HEAD)
    start --architectures amd64 "$dir"
    awaits "== the source package" 60
    echo "// changed" >>"$clone/main.cpp"
    git -C "$clone" -c user.name=case -c user.email=case@invalid commit --quiet -am changed
    deadline=$((SECONDS + 600))
    while kill -0 "$started" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 1; done
    ends_with 0
    folder=$dir/digit-splitter-$version-partial-amd64
    mkdir "$work/published"
    tar -xJf "$folder/digit-splitter_$version.tar.xz" -C "$work/published"
    git -C "$clone" show "$commit:main.cpp" | cmp -s - "$work/published/digit-splitter-$version/main.cpp" ||
        fail "the published source is not the commit's"
    published -partial-amd64
    ;;
signed-from-odd-path)
    # A source tree under a path with UTF-8, a space and brackets, a key in a
    # GNUPGHOME given relative to the caller's folder, and the status after
    # the rename.
    odd="$work/ü ñ [x]"
    mkdir -p -- "$odd"
    git clone --quiet -- "$source" "$odd/clone"
    export GNUPGHOME=$work/gnupg
    mkdir -m 0700 -- "$GNUPGHOME"
    gpg --batch --quiet --passphrase '' --quick-generate-key "Case <case@invalid>" ed25519 sign 1d 2>/dev/null
    key=$(gpg --batch --with-colons --list-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    # The archive's keyring holds it, as the release requires.
    gpg --batch --export "$key" >"$odd/clone/keyring/digit-splitter-archive-keyring.pgp"
    git -C "$odd/clone" -c user.name=case -c user.email=case@invalid commit --quiet -am "The case's key"
    status=0
    (cd "$work" && GNUPGHOME=gnupg timeout 900 "$odd/clone/release/publish" --cache "$cache" --sign "$key" \
        --architectures amd64 dir) >"$work/started.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || started_failed "the signed release from $odd failed with status $status"
    folder=$dir/digit-splitter-$version-partial-amd64
    grep -qxF "release: published $folder" "$work/started.log" || started_failed "the release does not say it published"
    gpgv --keyring "$folder/digit-splitter-archive-keyring.pgp" -- "$folder/SHA256SUMS.asc" "$folder/SHA256SUMS" \
        2>/dev/null || fail "gpgv does not verify the signed release"
    gpgconf --kill all
    published -partial-amd64
    ;;
windows-no-wine-left)
    # TERM as the Windows tests run under wine: no wine process, its server
    # among them, outlives the release.
    start --architectures windows-x86_64 "$dir"
    awaits "windows-x86_64: root made" 300
    deadline=$((SECONDS + 300))
    until grep -q '^[0-9]* wineserver[0-9]*: ' <<<"$(steps)"; do
        kill -0 "$started" 2>/dev/null || started_failed "the release ended before wine ran"
        [ "$SECONDS" -lt "$deadline" ] || started_failed "wine did not run within 300 s"
        sleep 0.2
    done
    kill -TERM "$started"
    ends_with 130
    no_steps_left 30
    dir_as_before || fail "the stopped release changed DIR"
    ;;
*) abort "no such case: $name" ;;
esac
finish "publish case $name: passed"
