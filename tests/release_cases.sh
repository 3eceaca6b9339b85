#!/usr/bin/env bash
# The release's behaviour, one case at a time, each in a clone of its own of
# the source tree's HEAD commit, with a DIR and a copy of the apt cache of its
# own, so that any number run side by side: what it refuses, within 60 s and
# touching nothing; its options; two releases at once; signals at every
# phase, to it and to its process group; the commit's bytes published
# whatever the tree holds meanwhile; a release killed alone, whose steps end
# by themselves publishing nothing, and the next release after it; and no
# wine left behind after the Windows tests are stopped.
#
# The cases release arm64 alone (and Windows, for wine), so that each runs in
# a minute or two; those that compare the program built with a release made
# without their faults take it from the reference release.
#
# Needs root (a network namespace of its own), the network to Debian's
# archive (MIRROR, as packaging/sysroot takes it), strace and every tool of
# the release.
#
# Usage: tests/release_cases.sh --list
#          the cases, one to a line: the name, and what it needs made first
#        tests/release_cases.sh SOURCE CASES apt-cache
#          fills the shared apt cache CASES/apt for arm64
#        tests/release_cases.sh SOURCE CASES reference
#          releases arm64 into CASES/reference, with a copy of CASES/apt
#        tests/release_cases.sh SOURCE CASES NAME
#          runs the case NAME
#   SOURCE  the source tree, a git checkout, whose HEAD commit is released
#   CASES   the folder the cases share

# Each case, and what it needs made before it: the shared apt cache, the
# reference release (which needs the cache), or nothing (-).
cases=(
    "refuses-edited-file -" "refuses-unmakeable-dir -" "refuses-missing-cross-compiler -"
    "refuses-missing-windows-tools -" "refuses-future-date -" "refuses-dir-in-tree -"
    "refuses-apt-cache-in-dir -" "refuses-no-network -" "refuses-closed-port -"
    "refuses-mirror-of-words -" "refuses-control-characters -" "refuses-dir-holding-tree -"
    "refuses-dir-in-apt-cache -" "refuses-silent-archive -" "options -"
    "two-at-once reference"
    "interrupted-fetching apt-cache" "interrupted-configuring apt-cache" "interrupted-building apt-cache"
    "interrupted-publishing apt-cache"
    "commit-bytes apt-cache" "signal-during-step apt-cache" "signal-as-hidden-folder-made -"
    "killed-term-then-kill apt-cache" "killed-during-build apt-cache" "killed-before-steps apt-cache"
    "rerun-after-kill reference"
    "windows-no-wine-left -"
)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${cases[@]}"
    exit 0
fi
[ $# -eq 3 ] || { echo "usage: tests/release_cases.sh --list | SOURCE CASES NAME" >&2; exit 2; }

# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"
source=$(realpath -- "$1")
cases_folder=$(realpath -m -- "$2")
name=$3
[ "$(id -u)" = 0 ] || abort "the release's cases run as root, as the release's checks do (a network namespace of their own, for one)"
for tool in strace:strace unshare:util-linux flock:util-linux lz4:lz4 git:git dpkg-parsechangelog:dpkg-dev perl:perl-base; do
    command -v "${tool%%:*}" >/dev/null || abort "${tool%%:*} not found; install the Debian package ${tool#*:}"
done
[ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ] ||
    abort "$source is not the top of a git checkout: the cases release its HEAD commit"
# What is released is the commit: say so where the tree holds more.
[ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ] ||
    echo "release case $name: releases HEAD, $(git -C "$source" rev-parse --short HEAD); the uncommitted changes in $source are not in it"
version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
version_folder=digit-splitter-$version
# The arm64 package, in every release of arm64.
deb=digit-splitter_${version}_arm64.deb
shared_apt=$cases_folder/apt
reference=$cases_folder/reference/$version_folder-partial-arm64

# The case's own clone, apt cache (a copy of the shared one, which the case
# may change) and options of the release.
clone=$work/clone
apt_cache=$work/apt
options=(--apt-cache "$apt_cache" --architectures arm64)
case_setup() {
    git clone --quiet -- "$source" "$clone"
    if [ -d "$shared_apt" ]; then
        flock --shared --timeout 900 "$cases_folder/apt.lock" cp -a -- "$shared_apt" "$apt_cache" ||
            abort "could not copy the shared apt cache $shared_apt"
    fi
}
# Takes the lock $2 of the shared folder, in the mode $1 (--shared or
# --exclusive), until the case ends: two runs at once in one build folder
# may make the shared apt cache or the reference anew while the other's
# cases read them.
hold() {
    local lock
    exec {lock}>>"$cases_folder/$2.lock"
    flock "$1" --timeout 900 "$lock" || abort "$cases_folder/$2.lock was not free within 15 minutes"
}
mkdir -p -- "$cases_folder"

# What the folder $1 holds, an entry to a line, for a failure to show.
show() { entries "$1" | tr '\0' '\n' >&2; }
# The tree's files and folders but git's own, whose index git refreshes, with
# their times.
tree_listing() { find "$1" -path "$1/.git" -prune -o -printf '%P %y %m %s %T@\n' | LC_ALL=C sort; }
# A DIR holding an earlier version and a file of another's, which every
# release into it must leave as they are; `earlier` is what it holds.
make_earlier() {
    mkdir -p -- "$work/earlier/digit-splitter-0.9.0"
    echo "an earlier version's" >"$work/earlier/digit-splitter-0.9.0/digit-splitter_0.9.0_arm64.deb"
    (cd "$work/earlier/digit-splitter-0.9.0" && sha256sum -- *.deb >SHA256SUMS)
    echo "not the release's" >"$work/earlier/other"
    earlier=$(snapshot "$work/earlier")
}
# Whether DIR $1 holds what it held (`earlier`) and the folders $2... more.
holds_earlier_and() {
    local dir=$1 folder kept=$work/kept status=0
    shift
    mkdir -p -- "$kept"
    for folder in "$@"; do
        [ -d "$dir/$folder" ] || return 1
        mv -- "$dir/$folder" "$kept/"
    done
    [ "$(snapshot "$dir")" = "$earlier" ] || status=1
    for folder in "$@"; do
        mv -- "$kept/$folder" "$dir/"
    done
    return "$status"
}

# Runs a release with `options` in the tree $1 with DIR $2 and, before it,
# the environment settings or command $4...; it must fail within 60 s saying
# $3, and leave DIR as it was.
refused() {
    local tree=$1 dir=$2 says=$3 before output status=0
    shift 3
    before=$(snapshot "$dir")
    output=$(cd "$tree" && env "$@" timeout 60 packaging/release "${options[@]}" "$dir" 2>&1) || status=$?
    if [ "$status" -eq 0 ] || [ "$status" -eq 124 ] || [[ $output != *"$says"* ]]; then
        fail "the release was not refused for \"$says\" (status $status): $output"
    fi
    [ "$(snapshot "$dir")" = "$before" ] || fail "a release refused for \"$says\" changed $dir"
}
# Runs the release in the clone with the arguments $3...: it must end with
# status $1 within 60 s, saying $2, having made nothing in the clone outside
# its own build folders.
options_case() {
    local expected=$1 says=$2 output status=0 before
    shift 2
    before=$(tree_listing "$clone" | grep -v -e '^build[/ ]' -e '^ ')
    output=$(cd "$clone" && timeout 60 packaging/release "$@" 2>&1) || status=$?
    if [ "$status" -ne "$expected" ] || [[ $output != *"$says"* ]] ||
        [ "$(tree_listing "$clone" | grep -v -e '^build[/ ]' -e '^ ')" != "$before" ]; then
        fail "packaging/release $* ended with $status, not $expected saying \"$says\", or made something: $output"
    fi
}

# Starts a release with `options` in the tree $1 into DIR $2, through the
# command $3... if given, in the background as a process group of its own (so
# that it has INT, TERM and HUP as they come, and the group can be signalled
# as a terminal would), its output going to $work/started.log; sets `started`
# to that group's first process, and `unwaited` to it until it is waited for.
start() {
    set -m
    (cd "$1" && exec env --default-signal=INT,TERM,HUP "${@:3}" packaging/release "${options[@]}" "$2") \
        >"$work/started.log" 2>&1 &
    started=$!
    unwaited=$started
    set +m
}
# Waits for the release started, and sets `status` to how it ended.
wait_started() {
    status=0
    wait "$started" || status=$?
    unwaited=
}
# However the case ends, a release it started and has not waited for is
# stopped as a terminal would stop it, and the silent archive ends; a release
# that was waited for has ended, and its group's number is not used again.
unwaited=
silent=
# shellcheck disable=SC2317 # run when the case exits
before_exit() {
    [ -z "$unwaited" ] || kill -TERM -- "-$unwaited" 2>/dev/null || true
    [ -z "$silent" ] || kill "$silent" 2>/dev/null || true
}
# Ends the case with the failure $*, showing what the release started printed.
started_failed() {
    cat -- "$work/started.log" >&2
    abort "$@"
}
# The command under which the release takes 5 s over the system call $1 on the
# path $2: strace, which passes signals on, ignores them itself.
slowed() {
    slow=(strace -f --seccomp-bpf -qq -o /dev/null -I never -P "$2" -e "trace=$1"
        -e "inject=$1:delay_enter=5000000")
}
# Waits, $1 seconds at most and while the release started lives, until the
# command $3... succeeds; else ends the case, saying that the release never
# did $2.
awaits() {
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@"; do
        if ! kill -0 "$started" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            started_failed "the release never $what"
        fi
        sleep 0.05
    done
}
# Waits, 5 minutes at most, until the release started has printed the line $1.
reached() { awaits 300 "reached \"$1\"" grep -qxF -- "$1" "$work/started.log"; }
# Whether a process runs the command line $@ (its words, as given). The
# command lines are read by the shell itself, starting no process, so that a
# look takes little time however busy the machine is.
running() {
    local cmdline words index
    for cmdline in /proc/[0-9]*/cmdline; do
        mapfile -d '' words 2>/dev/null <"$cmdline" || continue
        [ "${#words[@]}" -eq $# ] || continue
        for index in "${!words[@]}"; do
            [ "${words[$index]}" = "${*:index+1:1}" ] || continue 2
        done
        return 0
    done
    return 1
}
# Waits, 60 s at most, until a process runs the command line $@.
until_running() { awaits 60 "ran $*" running "$@"; }
# Whether a process of the process group $1 lives, and with $2 (-v), which.
group_lives() {
    local stat rest found=1
    for stat in /proc/[0-9]*/stat; do
        read -r rest 2>/dev/null <"$stat" || continue
        rest=${rest##*) }
        read -r -a rest <<<"$rest"
        if [ "${rest[2]}" = "$1" ] && [ "${rest[0]}" != Z ]; then
            found=0
            [ -z "${2:-}" ] || echo "${stat%/stat} of the release lives on: $(tr '\0' ' ' <"${stat%/stat}/cmdline")" >&2
        fi
    done
    return "$found"
}
# Whether a process runs with the setting $1 in its environment, and with $2
# (-v), which, saying whether it is stopped. One grep reads every process's
# environment, so that a look takes little time however busy the machine is.
set_in_environment() {
    local environ found=1 state environs=()
    mapfile -d '' environs < <(grep -lZzxF -- "$1" /proc/[0-9]*/environ 2>/dev/null || true)
    for environ in "${environs[@]}"; do
        read -r state 2>/dev/null <"${environ%/environ}/stat" || continue
        state=${state##*) }
        [ "${state%% *}" != Z ] || continue
        found=0
        [ -z "${2:-}" ] || echo "${environ%/environ} (state ${state%% *}) lives on: $(tr '\0' ' ' <"${environ%/environ}/cmdline")" >&2
    done
    return "$found"
}
# Fails if, after $2 seconds (default 30), a process of the process group $1
# lives on (zombies have ended), or one of the steps of the clone's release,
# which run in a group of their own with the release's home.
ended() {
    local deadline=$((SECONDS + ${2:-30})) steps="HOME=$clone/build/release-work/home"
    while group_lives "$1" || set_in_environment "$steps"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            group_lives "$1" -v || true
            set_in_environment "$steps" -v || true
            abort "the release, or its steps, live on ${2:-30} s after it ended"
        fi
        sleep 0.1
    done
}
# Waits for the release started, which must end with the status $1.
ends_with() {
    wait_started
    [ "$status" -eq "$1" ] || started_failed "the release ended with status $status, not $1"
}
# The checksum of the program in the Debian package $1.
program() { dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/bin/digit-splitter | sha256sum; }

# Sends the signal $1 to the release started into the earlier DIR (through
# the command $3... if given; with `-` before the signal, to its process
# group, as a terminal does) once it has reached $2; it must end with 128 +
# the signal's number, saying so on its last line, every process of it ended
# and DIR as it was.
interrupt() {
    local signal=$1
    make_earlier
    start "$clone" "$work/earlier" "${@:3}"
    reached "$2"
    if [[ $signal == -* ]]; then
        signal=${signal#-}
        kill -"$signal" -- "-$started"
    else
        kill -"$signal" "$started"
    fi
    ends_with $((128 + $(kill -l "$signal")))
    [ "$(tail -n 1 "$work/started.log")" = "release: stopped by SIG$signal; $work/earlier is as it was" ] ||
        started_failed "SIG$signal at \"$2\" was not reported on the last line"
    ended "$started"
    holds_earlier_and "$work/earlier" || { show "$work/earlier"; fail "SIG$signal at \"$2\" changed DIR"; }
}

# Kills the release's own process as the function $1 says, once it has
# reached $2: its steps must end by themselves within 5 minutes, having
# published nothing, and left only the hidden folder in DIR.
killed() {
    make_earlier
    start "$clone" "$work/earlier"
    reached "$2"
    "$1"
    wait_started
    ended "$started" 300
    [ ! -e "$work/earlier/$version_folder-partial-arm64" ] || fail "a release killed alone published"
    holds_earlier_and "$work/earlier" ".$version_folder-partial-arm64.new" ||
        { show "$work/earlier"; fail "a release killed alone left in DIR other than its hidden folder"; }
}

case $name in
apt-cache)
    # The shared cache, filled by the sysroot as a release fills it.
    hold --exclusive apt
    mkdir -p -- "$shared_apt"
    "$source/packaging/sysroot" --apt-cache "$shared_apt/arm64" arm64 "$work/sysroot" >"$work/sysroot.log" 2>&1 ||
        { cat -- "$work/sysroot.log" >&2; abort "the arm64 libraries could not be fetched"; }
    ;;
reference)
    case_setup
    hold --exclusive reference
    rm -rf -- "$cases_folder/reference"
    output=$(cd "$clone" && packaging/release "${options[@]}" "$cases_folder/reference" 2>&1) ||
        { printf '%s\n' "$output" >&2; abort "the reference release failed"; }
    (cd "$reference" && sha256sum --check --quiet SHA256SUMS) || fail "the reference release's SHA256SUMS do not check"
    ;;
refuses-edited-file)
    case_setup
    echo "edited" >>"$clone/doc/digit-splitter.1"
    refused "$clone" "$work/refused" "doc/digit-splitter.1"
    ;;
refuses-unmakeable-dir)
    case_setup
    refused "$clone" /proc/digit-splitter-release "cannot make /proc/digit-splitter-release"
    ;;
refuses-missing-cross-compiler)
    # A PATH with everything of this machine's but one cross compiler.
    case_setup
    mkdir "$work/no-cross-compiler"
    ln -sf /usr/bin/* /bin/* "$work/no-cross-compiler/"
    rm "$work/no-cross-compiler/aarch64-linux-gnu-g++"
    refused "$clone" "$work/refused" "install the Debian packages: g++-aarch64-linux-gnu" PATH="$work/no-cross-compiler"
    ;;
refuses-missing-windows-tools)
    # And, for Windows, one without the win32 compiler and zip.
    case_setup
    mkdir "$work/no-windows-tools"
    for tool in /usr/bin/* /bin/*; do
        case ${tool##*/} in
        x86_64-w64-mingw32-g++-win32 | zip) ;;
        *) ln -sf "$tool" "$work/no-windows-tools/" ;;
        esac
    done
    options=(--apt-cache "$apt_cache" --architectures windows-x86_64)
    refused "$clone" "$work/refused" "install the Debian packages: g++-mingw-w64-x86-64-win32 zip" \
        PATH="$work/no-windows-tools"
    ;;
refuses-future-date)
    case_setup
    sed -i '0,/^ -- .*>  .*$/s/>  .*$/>  Fri, 31 Dec 2100 12:00:00 +0000/' "$clone/packaging/changelog"
    git -C "$clone" -c user.name=test -c user.email=test@invalid commit --quiet -am "dated in the future"
    refused "$clone" "$work/refused" "dated in the future"
    ;;
refuses-dir-in-tree)
    # DIR in the source tree, however it is named; the tree is not changed.
    case_setup
    ln -s "$clone/build" "$work/into-tree"
    mkdir -p "$clone/build/release-work"
    tree_before=$(tree_listing "$clone")
    refused "$clone" "$clone" "lies in $clone"
    refused "$clone" "$clone/build/release-work/files" "lies in $clone"
    refused "$clone" "$work/into-tree/files" "lies in $clone"
    refused "$clone" "$work/into-tree/../files" "lies in $clone"
    [ "$(tree_listing "$clone")" = "$tree_before" ] || fail "a refused release changed its tree"
    ;;
refuses-apt-cache-in-dir)
    case_setup
    make_earlier
    options=(--apt-cache "$work/earlier/apt" --architectures arm64)
    refused "$clone" "$work/earlier" "is inside $work/earlier"
    ;;
refuses-no-network)
    # The archive must answer: with no network, in a namespace of its own,
    # apt says which host it could not reach.
    case_setup
    make_earlier
    refused "$clone" "$work/earlier" "Failed to fetch http" unshare --net
    ;;
refuses-closed-port)
    case_setup
    make_earlier
    refused "$clone" "$work/earlier" "Could not connect to 127.0.0.1:9" MIRROR=http://127.0.0.1:9/debian
    ;;
refuses-mirror-of-words)
    # A MIRROR of more than one word would name other suites in apt's sources.
    case_setup
    make_earlier
    refused "$clone" "$work/earlier" "MIRROR is not one URL" "MIRROR=http://127.0.0.1:9/debian trixie"
    ;;
refuses-control-characters)
    # A line break in the source tree's path, a tab in the apt cache's.
    case_setup
    git clone --quiet -- "$source" "$work/line"$'\n'"break"
    refused "$work/line"$'\n'"break" "$work/refused" "the path of the source tree holds a control character"
    options=(--apt-cache "$work/apt"$'\t'"cache" --architectures arm64)
    refused "$clone" "$work/refused" "the path of the apt cache holds a control character"
    ;;
refuses-dir-holding-tree)
    # A DIR that holds the tree, wherever the apt cache is (by default, in the
    # tree).
    case_setup
    git clone --quiet -- "$source" "$work/holder/tree"
    options=(--architectures arm64)
    refused "$work/holder/tree" "$work/holder" "$work/holder holds the source tree $work/holder/tree"
    options=(--apt-cache "$apt_cache" --architectures arm64)
    refused "$work/holder/tree" "$work/holder" "$work/holder holds the source tree $work/holder/tree"
    ;;
refuses-dir-in-apt-cache)
    # A DIR in the apt cache, whose lists every release remakes.
    case_setup
    mkdir -p "$apt_cache/arm64/lists"
    refused "$clone" "$apt_cache/arm64/lists/out" "lies in the apt cache $apt_cache"
    ;;
refuses-silent-archive)
    # An archive that accepts connections and never answers.
    case_setup
    make_earlier
    perl -MIO::Socket::INET -e '$| = 1; my $s = IO::Socket::INET->new(Listen => 64, LocalAddr => "127.0.0.1:0")
        or die "no socket: $!"; print $s->sockport, "\n"; sleep 300' >"$work/silent.port" &
    silent=$!
    deadline=$((SECONDS + 10))
    until [ -s "$work/silent.port" ]; do
        sleep 0.1
        [ "$SECONDS" -lt "$deadline" ] || abort "the silent archive never listened"
    done
    refused "$clone" "$work/earlier" "the archive did not answer within 30 seconds" \
        "MIRROR=http://127.0.0.1:$(cat "$work/silent.port")/debian"
    kill "$silent"
    ;;
options)
    # --help, and what is not an option, refused with the usage.
    case_setup
    options_case 0 "usage: packaging/release" --help
    options_case 2 "unknown option '--bogus'" --bogus "$work/refused"
    options_case 2 "--apt-cache needs a value" --architectures arm64 --apt-cache
    options_case 2 "--architectures needs a value that is not empty" --architectures "" "$work/refused"
    options_case 2 "--architectures names an empty architecture" --architectures arm64, "$work/refused"
    options_case 2 "give one DIR" --architectures arm64
    # / holds every tree.
    options_case 1 "/ holds the source tree $clone" "${options[@]}" /
    # -- ends the options: what follows is DIR, whatever it starts with.
    options_case 1 "cannot make /proc/--help" "${options[@]}" -- /proc/--help
    ;;
two-at-once)
    # The second is refused at once, in the same DIR or the same tree; the
    # first is the one DIR holds. It also names, as the maintainer, the one
    # that Debian's tools would, and builds the program the reference has.
    case_setup
    hold --shared reference
    git clone --quiet -- "$source" "$work/other-clone"
    DEBFULLNAME="Jörg Müller" DEBEMAIL=joerg@example.org start "$clone" "$work/locked"
    reached "== libraries"
    refused "$work/other-clone" "$work/locked" "another release is writing to $work/locked"
    refused "$clone" "$work/other" "another release is running in $clone"
    ends_with 0
    published=("$work/locked"/*)
    [ "${published[*]}" = "$work/locked/$version_folder-partial-arm64" ] ||
        abort "the release left in DIR other than its version folder: ${published[*]}"
    (cd "${published[0]}" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not check"
    # What it printed is what DIR holds.
    sed -n '/^== .*\/SHA256SUMS$/,$p' "$work/started.log" | tail -n +2 >"$work/printed"
    cmp -s "$work/printed" "${published[0]}/SHA256SUMS" || fail "the release printed other sums than DIR holds"
    [ "$(dpkg-deb -f "${published[0]}/$deb" Maintainer)" = "Jörg Müller <joerg@example.org>" ] ||
        fail "DEBFULLNAME and DEBEMAIL did not name the maintainer"
    [ "$(program "${published[0]}/$deb")" = "$(program "$reference/$deb")" ] ||
        fail "this release built another program than the reference"
    ;;
interrupted-fetching)
    # Fetching the libraries, with the hidden folder holding the source tarball.
    case_setup
    interrupt TERM "== libraries"
    ;;
interrupted-configuring)
    # Ctrl-C while it configures.
    case_setup
    interrupt -INT "== configure"
    ;;
interrupted-building)
    # A dropped session while it builds.
    case_setup
    interrupt -HUP "== build, test, check and pack"
    ;;
interrupted-publishing)
    # While it publishes: the hidden folder is whole, and written through to
    # the disk before it takes its name.
    case_setup
    slowed fsync "$work/earlier/.$version_folder-partial-arm64.new"
    interrupt -TERM "== publishing $work/earlier/$version_folder-partial-arm64" "${slow[@]}"
    ;;
commit-bytes)
    # Another commit of the same version is checked out as the hidden folder
    # is made, after the commit was recorded, and the first again once the
    # libraries are being fetched: what is published is the first's.
    case_setup
    git -C "$clone" checkout --quiet -b other
    echo "not the release's" >>"$clone/README.md"
    git -C "$clone" -c user.name=test -c user.email=test@invalid commit --quiet -am "another commit"
    git -C "$clone" checkout --quiet -
    expected_source=$(cd "$clone" && packaging/source-tarball "$work/expected-source")
    moved=$work/moved
    slowed mkdir,mkdirat "$moved/.$version_folder-partial-arm64.new"
    start "$clone" "$moved" "${slow[@]}"
    until_running mkdir -- "$moved/.$version_folder-partial-arm64.new"
    git -C "$clone" checkout --quiet other
    reached "== libraries"
    git -C "$clone" checkout --quiet -
    ends_with 0
    cmp -- "$expected_source" "$moved/$version_folder-partial-arm64/${expected_source##*/}" ||
        fail "the release published another source tarball than its commit's"
    ;;
signal-during-step)
    # A configure that takes a minute (cmake's, behind a wrapper first on the
    # PATH): TERM to the release's own process alone ends it within 30 s, DIR
    # as it was, and no step behind.
    case_setup
    make_earlier
    mkdir "$work/slow-cmake"
    printf '#!/bin/sh\ncase " $* " in *" -DDIGIT_SPLITTER_RELEASE=ON "*) sleep 60 ;; esac\nexec %s "$@"\n' \
        "$(command -v cmake)" >"$work/slow-cmake/cmake"
    chmod +x "$work/slow-cmake/cmake"
    start "$clone" "$work/earlier" env PATH="$work/slow-cmake:$PATH"
    reached "== configure"
    sleep 1
    signalled=$SECONDS
    kill -TERM "$started"
    ends_with 143
    [ $((SECONDS - signalled)) -lt 30 ] || fail "TERM while it configured ended it after $((SECONDS - signalled)) s"
    [ "$(tail -n 1 "$work/started.log")" = "release: stopped by SIGTERM; $work/earlier is as it was" ] ||
        started_failed "TERM while it configured was not reported on the last line"
    ended "$started"
    holds_earlier_and "$work/earlier" || fail "TERM while it configured changed DIR"
    ;;
signal-as-hidden-folder-made)
    case_setup
    make_earlier
    slowed mkdir,mkdirat "$work/earlier/.$version_folder-partial-arm64.new"
    start "$clone" "$work/earlier" "${slow[@]}"
    until_running mkdir -- "$work/earlier/.$version_folder-partial-arm64.new"
    kill -TERM -- "-$started"
    ends_with 143
    ended "$started"
    holds_earlier_and "$work/earlier" || { show "$work/earlier"; fail "TERM as the hidden folder was made changed DIR"; }
    ;;
killed-term-then-kill)
    # SIGTERM and, 3 ms later, SIGKILL of the release's own process, as a
    # supervisor that gives up at once would send them.
    case_setup
    term_then_kill() {
        kill -TERM "$started"
        sleep 0.003
        kill -KILL "$started"
    }
    killed term_then_kill "== build, test, check and pack"
    ;;
killed-during-build)
    case_setup
    kill_alone() {
        sleep 1
        kill -KILL "$started"
    }
    killed kill_alone "== build, test, check and pack"
    ;;
killed-before-steps)
    # Killed before its steps have found who started them.
    case_setup
    kill_now() { kill -KILL "$started"; }
    killed kill_now "== source"
    ;;
rerun-after-kill)
    # A DIR with the hidden folders that killed releases left, of this
    # release's architectures and of others; the next release removes them
    # and publishes, and a TERM that comes as its folder takes its name no
    # longer stops it: it ends with 0, having printed what DIR holds.
    case_setup
    hold --shared reference
    make_earlier
    hidden=$work/earlier/.$version_folder-partial-arm64.new
    mkdir -- "$hidden" "$work/earlier/.$version_folder-partial-i386.new"
    echo "left by a killed release" >"$hidden/digit-splitter-1.0.0.tar.gz"
    touch -- "$work/earlier/.$version_folder-partial-i386.new/SHA256SUMS"
    # The libraries are checked each time: a byte changed in the packages apt
    # keeps, together with the checksum in the lists it kept beside them, or
    # in the libraries an earlier release unpacked, is not linked in.
    (cd "$clone" && packaging/sysroot --apt-cache "$apt_cache/arm64" arm64 build/release-work/sysroots/arm64) \
        >"$work/sysroot.log" 2>&1 || { cat -- "$work/sysroot.log" >&2; abort "the arm64 libraries could not be unpacked"; }
    libc=("$apt_cache"/arm64/archives/libc6-dev_*.deb)
    libc_sum=$(sha256sum <"${libc[0]}")
    printf 'X' | dd of="${libc[0]}" bs=1 seek=100000 conv=notrunc status=none
    changed_sum=$(sha256sum <"${libc[0]}")
    # apt keeps its lists compressed with lz4.
    for list in "$apt_cache"/arm64/lists/*_Packages.lz4; do
        lz4 -dc "$list" | sed "s/${libc_sum%% *}/${changed_sum%% *}/" | lz4 -zcq >"$list.changed"
        mv -- "$list.changed" "$list"
    done
    for list in "$apt_cache"/arm64/lists/*_Packages.lz4; do lz4 -dc "$list"; done >"$work/lists"
    grep -qF "${changed_sum%% *}" "$work/lists" || abort "no list kept in $apt_cache names libc6-dev's checksum"
    printf 'X' | dd of="$clone/build/release-work/sysroots/arm64/usr/lib/aarch64-linux-gnu/libc.a" \
        bs=1 seek=100000 conv=notrunc status=none
    final=$work/earlier/$version_folder-partial-arm64
    slowed renameat2 "$final"
    start "$clone" "$work/earlier" "${slow[@]}"
    reached "== publishing $final"
    sleep 1
    kill -TERM -- "-$started"
    ends_with 0
    for message in "release: removing $hidden, left by a release that was killed" \
        "release: removing $work/earlier/.$version_folder-partial-i386.new, left by a release that was killed" \
        "release: SIGTERM came as $final took its name, which it has: it is published"; do
        grep -qxF -- "$message" "$work/started.log" || started_failed "the release did not say: $message"
    done
    ended "$started"
    sed -n '/^== .*\/SHA256SUMS$/,$p' "$work/started.log" | tail -n +2 >"$work/printed"
    cmp -s "$work/printed" "$final/SHA256SUMS" || fail "the release printed other sums than DIR holds"
    holds_earlier_and "$work/earlier" "${final##*/}" ||
        { show "$work/earlier"; fail "the release after SIGKILL left more in DIR than its version folder"; }
    (cd "$final" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not check"
    cmp -- "$reference/$deb" "$final/$deb" || fail "the package is not the reference release's"
    ;;
windows-no-wine-left)
    # Stopped during the Windows tests, the release leaves no wine behind:
    # wine's server and services, started by the tests, outlive them for 30 s
    # unless they are ended.
    case_setup
    make_earlier
    options=(--apt-cache "$apt_cache" --architectures windows-x86_64)
    start "$clone" "$work/earlier"
    reached "== build, test, check and pack"
    # Once the tests have started wine.
    awaits 300 "started wine in its Windows tests" \
        set_in_environment "WINEPREFIX=$clone/build/release-work/$version_folder/build/windows-x86_64/wine-prefix"
    sleep 1
    kill -TERM -- "-$started" || started_failed "the release had ended before the Windows tests did"
    ends_with 143
    ended "$started" 15
    holds_earlier_and "$work/earlier" || fail "TERM during the Windows tests changed DIR"
    ;;
*)
    abort "no case is named $name; tests/release_cases.sh --list names them"
    ;;
esac
finish "release case $name: passed"
