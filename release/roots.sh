# The Debian 12 roots that packages are built in, for release/publish and
# release/rebuild, which source this file. A root is made afresh by
# mmdebstrap (as root, so that it has device nodes of its own) from bookworm,
# bookworm-updates and bookworm-security of MIRROR (default
# http://deb.debian.org/debian, and its -security sibling), so that what is
# built there links the newest libraries Debian 12 has; mmdebstrap checks the
# archive's signatures with debian-archive-keyring. apt's downloads are kept
# in a folder of the caller's and checked against the signed lists again
# before they are used. The lists are fetched first, within 2 minutes,
# however slowly a mirror answers: one that does not fails the root then.
# shellcheck shell=bash disable=SC2016 # the hooks and the roots' commands expand their own

mirror=${MIRROR:-http://deb.debian.org/debian}
mirror=${mirror%/}
# One URL, laid into each sources line as one word: a space, a line break or
# a # in it would make that line name other suites, or other sources.
if ! [[ $mirror =~ ^[a-z][a-z0-9+.-]*://[^[:space:][:cntrl:]#]+$ ]]; then
    printf 'release: MIRROR is not one URL without spaces, control characters or #: %s\n' "${mirror@Q}" >&2
    exit 1
fi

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
    mkdir -p -- "$kept"
    HOST=$name PINS=$(dirname -- "${BASH_SOURCE[0]}")/multiarch-pins KEPT=$(realpath -- "$kept") DSC=$dsc \
        timeout 900 mmdebstrap --mode=root --variant=buildd --architectures="$architectures" \
        --include="$(IFS=,; echo "${include[*]}")" \
        --aptopt='Acquire::Retries "1"' --aptopt='Acquire::http::Timeout "30"' \
        --aptopt='APT::Install-Recommends "false"' --skip=download/empty \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives" && cp -a "$KEPT/." "$1/var/cache/apt/archives/"' \
        --setup-hook='APT_CONFIG=$MMDEBSTRAP_APT_CONFIG timeout 120 apt-get update -qq' \
        --setup-hook="$pin" \
        --customize-hook='mkdir -p "$1/build" && cp -- "$DSC" "$1/build/"' \
        --customize-hook="chroot \"\$1\" ${build_dep[*]} /build/$(basename -- "$dsc")" \
        --customize-hook='chroot "$1" useradd --create-home --user-group builder' \
        --customize-hook='cp -a --no-clobber "$1/var/cache/apt/archives/." "$KEPT/"' \
        bookworm "$root" "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
        "deb $mirror-security bookworm-security main"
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

# Builds the Debian package of the source package /build/$2.dsc for the
# architecture $3 in the root $1, in the folder /build/$4 there: Debian's
# own build, dpkg-buildpackage, on every core, with the cross profile where
# the architecture is not amd64.
build_package() {
    local profile=()
    [ "$3" = amd64 ] || profile=(--build-profiles=cross)
    as_builder "$1" bash -euc 'mkdir -p "$(dirname "/build/$3")" && cd /build &&
        dpkg-source --extract "$1.dsc" "$3" && cd "$3" &&
        DEB_BUILD_OPTIONS=parallel=$2 dpkg-buildpackage --host-arch "$4" "${@:5}" -us -uc -B' \
        build "$2" "$(nproc)" "$4" "$3" "${profile[@]}"
}
