#!/usr/bin/env bash
# Configures copies of the source tree unpacked where users may unpack it.
# From a folder whose path holds UTF-8, a space and the characters a glob
# takes as a pattern, the cross build, which builds its own native test
# binary from this source, must configure. From one whose path holds a
# character CMake cannot build with, the configure must refuse at once,
# naming the character and the path, whichever of the source and build
# folders holds it.
#
# Usage: tests/source_path_test.sh SOURCE-DIR CROSS-PRESET
set -euo pipefail

source_dir=$1
cross_preset=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    printf 'source-path: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# Copies the source tree, but for its builds and its history, into $1.
copy_tree() {
    mkdir -p -- "$1"
    local entry
    for entry in "$source_dir"/* "$source_dir"/.[!.]*; do
        [ -e "$entry" ] || continue
        case ${entry##*/} in
        build | .git) ;;
        *) cp -a -- "$entry" "$1/" ;;
        esac
    done
}

odd="$work/ü ñ [x]*?/src"
copy_tree "$odd"
if ! output=$(cd "$odd" && cmake --preset "$cross_preset" 2>&1); then
    printf '%s\n' "$output" >&2
    fail "the $cross_preset preset does not configure in $odd"
fi

# Configures with the arguments "$@" and expects the refusal of the folder
# $1 ("source" or "build") at $2 for the character $3.
expect_refusal() {
    local folder=$1 path=$2 character=$3 output status=0
    shift 3
    output=$(cmake "$@" 2>&1) || status=$?
    # CMake wraps the lines of an error at spaces.
    output=$(tr -s ' \n' '  ' <<<"$output")
    local refusal="digit-splitter: the path of the $folder folder holds a \"$character\", which CMake cannot build with: $path"
    if [ "$status" -eq 0 ]; then
        fail "a $folder folder at $path was not refused"
    elif [[ $output != *"$refusal"* ]]; then
        printf '%s\n' "$output" >&2
        fail "a $folder folder at $path was not refused naming \"$character\" and the path"
    fi
}

plain="$work/plain"
copy_tree "$plain"
for character in ';' '#' '$'; do
    tree="$work/a${character}b"
    copy_tree "$tree"
    expect_refusal source "$tree" "$character" -S "$tree" -B "$tree-build"
    build="$work/build${character}here"
    expect_refusal build "$build" "$character" -S "$plain" -B "$build"
done
# The preset's own build folder, in the source folder.
expect_refusal source "$work/a;b" ';' --preset "$cross_preset" -S "$work/a;b"

[ "$failures" -eq 0 ]
