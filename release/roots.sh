# The Debian 12 roots that packages are built in, for release/publish and
# release/rebuild, which source this file. A root is made by mmdebstrap (as
# root, so that it has device nodes of its own) from bookworm,
# bookworm-updates and bookworm-security of MIRROR (default
# http://deb.debian.org/debian, and its -security sibling), so that what is
# built there links the newest libraries Debian 12 has; mmdebstrap checks the
# archive's signatures with debian-archive-keyring. apt's downloads are kept
# in the caller's cache and checked against the signed lists again before
# they are used. The lists are fetched first, within 2 minutes, however
# slowly a mirror answers: one that does not fails the root then.
#
# A root, once made, is kept in the cache with its recipe: the mirror, the
# row, the code that makes it (bootstrap and make_root or make_client_root)
# and release/multiarch-pins, the source package's build dependencies, and
# the archive's signed lists (InRelease) as they were fetched. A build gets
# a root of its own, fresh, as an overlay over the kept root made by the
# same recipe: the archive has not changed since it was made, so mmdebstrap
# would make the same root again. Once the archive has changed, the root is
# made anew and the older one removed.
# shellcheck shell=bash disable=SC2016 # the hooks and the roots' commands expand their own

mirror=${MIRROR:-http://deb.debian.org/debian}
mirror=${mirror%/}
# One URL, laid into each sources line as one word: a space, a line break or
# a # in it would make that line name other suites, or other sources.
if ! [[ $mirror =~ ^[a-z][a-z0-9+.-]*://[^[:space:][:cntrl:]#]+$ ]]; then
    printf 'release: MIRROR is not one URL without spaces, control characters or #: %s\n' "${mirror@Q}" >&2
    exit 1
fi

# The release's cache (release/publish --cache) is marked as such by a cache
# directory tag: a folder that holds other files is refused, since the
# release and the rebuild remove their work there.
cache_tag="Signature: 8a477f597d28d172789f06886806bc55"
# Whether the folder $1 holds files but is not a release's cache.
foreign_cache() {
    [ -d "$1" ] && [ -n "$(ls -A -- "$1")" ] && [ "$(head -n 1 -- "$1/CACHEDIR.TAG" 2>/dev/null)" != "$cache_tag" ]
}
# Marks the folder $1 as a release's cache.
mark_cache() {
    [ -e "$1/CACHEDIR.TAG" ] || printf '%s\n%s\n' "$cache_tag" \
        "# The cache of digit-splitter's release: apt's downloads, the roots, and the work and logs." \
        >"$1/CACHEDIR.TAG"
}

# Runs mmdebstrap (as root) for the root $1 from bookworm, bookworm-updates
# and bookworm-security of MIRROR, with the further options $3...: apt's
# downloads are taken in from the folder $2 first and given back to it
# afterwards (apt checks each against the signed lists, as it checks any
# download), and the lists are fetched within 2 minutes.
bootstrap() {
    local root=$1 kept=$2
    shift 2
    mkdir -p -- "$kept"
    KEPT=$(realpath -- "$kept") timeout 900 mmdebstrap --mode=root \
        --aptopt='Acquire::Retries "1"' --aptopt='Acquire::http::Timeout "30"' --skip=download/empty \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives" && cp -a "$KEPT/." "$1/var/cache/apt/archives/"' \
        --setup-hook='APT_CONFIG=$MMDEBSTRAP_APT_CONFIG timeout 120 apt-get update -qq' \
        "$@" \
        --customize-hook='cp -a --no-clobber "$1/var/cache/apt/archives/." "$KEPT/" && rm -f "$1/var/cache/apt/archives/"*.deb' \
        bookworm "$root" "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
        "deb $mirror-security bookworm-security main"
}

# Makes the root $1 for the architecture $2 of the system $3 (linux, or
# windows for a root that builds the Windows program), with what apt-get
# build-dep installs for the source package $4, downloads kept in the folder
# $5, and the further packages $6...: for a cross build, with the
# architecture's own libraries through apt's multiarch, each Multi-Arch: same
# package at one version on both architectures (release/multiarch-pins).
make_root() {
    local root=$1 name=$2 system=$3 dsc=$4 kept=$5 architectures=amd64 pin=true include
    local build_dep=(apt-get build-dep --yes)
    shift 5
    include=(build-essential "$@")
    if [ "$system" = linux ] && [ "$name" != amd64 ]; then
        architectures+=,$name
        include+=("crossbuild-essential-$name" "libstdc++-12-dev:$name")
        build_dep+=(--host-architecture "$name" -P cross)
        pin='HOST=$HOST sh "$PINS" "$1"'
    fi
    HOST=$name PINS=$(dirname -- "${BASH_SOURCE[0]}")/multiarch-pins DSC=$dsc bootstrap "$root" "$kept" \
        --variant=buildd --architectures="$architectures" --include="$(IFS=,; echo "${include[*]}")" \
        --aptopt='APT::Install-Recommends "false"' \
        --setup-hook="$pin" \
        --customize-hook='mkdir -p "$1/build" && cp -- "$DSC" "$1/build/"' \
        --customize-hook="chroot \"\$1\" ${build_dep[*]} /build/$(basename -- "$dsc")" \
        --customize-hook='chroot "$1" useradd --create-home --user-group builder' \
        --customize-hook='rm -f -- "$1/build/$(basename -- "$DSC")"'
}

# The state of the archive the roots are made from, into the file $1: the
# checksum of each suite's signed list, InRelease, fetched within 30 s each.
# It only names the state: mmdebstrap checks the signatures when it makes a
# root.
archive_state() {
    local state=$1 suite url
    : >"$state"
    for suite in "$mirror bookworm" "$mirror bookworm-updates" "$mirror-security bookworm-security"; do
        url=${suite% *}/dists/${suite#* }/InRelease
        timeout 30 /usr/lib/apt/apt-helper -o Acquire::http::Timeout=20 -o Acquire::Retries=0 \
            -o APT::Sandbox::User=root download-file "$url" "$state.part" || return 1
        printf '%s %s\n' "$(sha256sum <"$state.part" | cut -d ' ' -f 1)" "$url" >>"$state"
    done
    rm -f -- "$state.part"
}

# Lays at $1 a fresh root: an overlay, in the caller's mount namespace,
# whose writes go to $1.upper, over the root kept in the cache $2 as $3 for
# the recipe $4, which the command $5... makes first, at the folder given as
# its first argument, where none is kept.
keep_root() {
    local root=$1 cache=$2 label=$3 recipe=$4 kept new old
    shift 4
    local maker=$1
    shift
    kept=roots/$label-$(sha256sum <<<"$recipe" | cut -c 1-16)
    # A root is made whole under another name and then put in place by a
    # rename; one of another recipe is renamed away before it is removed.
    # A root whose recipe is not this one's word for word is not used.
    # Kept roots are named LABEL-HASH, HASH 16 hexadecimal digits.
    rm -rf -- "$cache/roots/.new-$label" "$cache/roots/.old-$label"-????????????????
    if [ "$(cat -- "$cache/$kept/recipe" 2>/dev/null)" != "$recipe" ]; then
        new=$cache/roots/.new-$label
        mkdir -p -- "$new"
        "$maker" "$new/root" "$@" || return 1
        printf '%s\n' "$recipe" >"$new/recipe"
        for old in "$cache/roots/$label"-????????????????; do
            [ ! -e "$old" ] || mv -- "$old" "$cache/roots/.old-${old##*/}"
        done
        mv --no-target-directory -- "$new" "$cache/$kept"
        rm -rf -- "$cache/roots/.old-$label"-????????????????
    fi
    echo "$label: the root kept as $cache/$kept"
    # overlayfs takes its layers in a list of options, which a comma, a colon
    # or a quote in a path would break: they are named by symlinks of names
    # of its own, from the folder that holds them.
    mkdir -p -- "$root" "$root.upper" "$root.work" "$root.layers"
    ln -sfn -- "$cache/$kept/root" "$root.layers/lower"
    ln -sfn -- "$root.upper" "$root.layers/upper"
    ln -sfn -- "$root.work" "$root.layers/work"
    (cd "$root.layers" && mount -t overlay -o lowerdir=lower,upperdir=upper,workdir=work overlay "$root")
}

# Lays at $1 a fresh root for the architecture $2 of the system $3, with
# what the source package $4 builds with and the further packages $7..., as
# make_root makes it, kept in the cache $5, for the archive state in the
# file $6.
fresh_root() {
    local root=$1 name=$2 system=$3 dsc=$4 cache=$5 state=$6 recipe
    shift 6
    recipe=$(
        printf 'mirror %s\nrow %s %s %s\n' "$mirror" "$name" "$system" "$*"
        declare -f bootstrap make_root
        sha256sum <"$(dirname -- "${BASH_SOURCE[0]}")/multiarch-pins"
        grep -E '^Build-(Depends|Conflicts)(-Arch|-Indep)?:' -- "$dsc"
        cat -- "$state"
    )
    keep_root "$root" "$cache" "$name" "$recipe" make_root "$name" "$system" "$dsc" "$cache/apt/$name" "$@"
}

# Makes the root $1 as a user's Debian 12 starts, with apt and the packages
# $3..., from the three suites of MIRROR, downloads kept in the folder $2;
# the settings apt had while it was made are not left in it.
make_client_root() {
    local root=$1 kept=$2 include=()
    shift 2
    [ $# -eq 0 ] || include=(--include="$(IFS=,; echo "$*")")
    bootstrap "$root" "$kept" --variant=apt "${include[@]}" \
        --customize-hook='rm -f "$1/etc/apt/apt.conf.d/99mmdebstrap"'
}

# Lays at $1 a fresh root as a user's Debian 12 starts, with the packages
# $4..., kept in the cache $2, for the archive state in the file $3.
# Several may share the cache: one at a time lays its root.
client_root() {
    local root=$1 cache=$2 state=$3 recipe lock status=0
    shift 3
    recipe=$(
        printf 'mirror %s\nclient %s\n' "$mirror" "$*"
        declare -f bootstrap make_client_root
        cat -- "$state"
    )
    mkdir -p -- "$cache"
    exec {lock}>>"$cache/lock"
    flock --timeout 900 "$lock" || { echo "client_root: $cache stayed locked for 900 s" >&2; return 1; }
    # One kept root for each set of packages.
    local label=client package
    for package; do label+=-$package; done
    keep_root "$root" "$cache" "$label" "$recipe" make_client_root "$cache/apt" "$@" || status=$?
    exec {lock}>&-
    return "$status"
}

# Runs the command $2... in the root $1, as root, in a clean environment,
# in mount, PID and network namespaces of its own (no network), with the
# root's own device nodes, a devpts of its own, proc and a read-only /sys
# mounted.
in_root() {
    unshare --mount --net --pid --fork --propagation private -- bash -euc '
        root=$1
        shift
        mount -t proc proc "$root/proc"
        mount -t sysfs -o ro sysfs "$root/sys"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
        mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            LC_ALL=C.UTF-8 TZ=UTC "$@"' in-root "$@"
}

# Runs the command $2... in the root $1 as its unprivileged user `builder`,
# who owns /build there, with no capabilities: what it builds (a source
# package of anyone's, for release/rebuild) cannot leave the root.
as_builder() {
    local root=$1
    shift
    in_root "$root" bash -euc 'chown -R builder:builder /build &&
        exec setpriv --reuid=builder --regid=builder --init-groups --inh-caps=-all --bounding-set=-all \
            env HOME=/home/builder "$@"' as-builder "$@"
}

# The packages that the build of the .buildinfo $1 made, one file name to a
# line, as dpkg recorded them in it.
built_packages() {
    sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ [0-9a-f]\{64\} [0-9]* \([^ /]*\.deb\)$/\1/p' -- "$1"
}

# Builds the Debian packages of the source package /build/$2.dsc for the
# architecture $3 in the root $1, in the folder /build/$4 there: Debian's
# own build, dpkg-buildpackage, on every core; on amd64, the packages of
# every architecture (all) as well, elsewhere with the cross profile.
build_package() {
    local options=(-b)
    [ "$3" = amd64 ] || options=(-B --build-profiles=cross)
    as_builder "$1" bash -euc 'mkdir -p "$(dirname "/build/$3")" && cd /build &&
        dpkg-source --extract "$1.dsc" "$3" && cd "$3" &&
        DEB_BUILD_OPTIONS=parallel=$2 dpkg-buildpackage --host-arch "$4" "${@:5}" -us -uc' \
        build "$2" "$(nproc)" "$4" "$3" "${options[@]}"
}
