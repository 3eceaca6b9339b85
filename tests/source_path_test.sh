#!/usr/bin/env bash
# Configures copies of the source tree unpacked where users may unpack it.
# From a folder whose path holds UTF-8, a space and the characters a glob
# takes as a pattern, the cross build, which builds its own native test
# binary from this source, must configure, set up as Debian's tools set up
# a cross build. From one whose path holds a character CMake cannot build
# with, or a bracket that pairs with none, the configure must refuse at once,
# naming the character and the path, whichever of the source and build
# folders holds it.
#
# Usage: tests/source_path_test.sh SOURCE-DIR CROSS-COMPILER EMULATOR
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

source_dir=$1
cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 "-DCMAKE_CXX_COMPILER=$2"
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$3")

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
if ! output=$(cmake -S "$odd" -B "$odd/build/cross" "${cross[@]}" 2>&1); then
    printf '%s\n' "$output" >&2
    fail "the cross build does not configure in $odd"
fi

# Configures with the arguments "$@" and expects the refusal of the folder
# $1 ("source" or "build") at $2 for what $3 says of a character in it.
expect_refusal() {
    local folder=$1 path=$2 character=$3 output status=0
    shift 3
    output=$(cmake "$@" 2>&1) || status=$?
    # CMake wraps the lines of an error at spaces.
    output=$(tr -s ' \n' '  ' <<<"$output")
    local refusal="digit-splitter: the path of the $folder folder holds a $character, which CMake cannot build with: $path"
    if [ "$status" -eq 0 ]; then
        fail "a $folder folder at $path was not refused"
    elif [[ $output != *"$refusal"* ]]; then
        printf '%s\n' "$output" >&2
        fail "a $folder folder at $path was not refused naming $character and the path"
    fi
}

plain="$work/plain"
copy_tree "$plain"
for character in ';' '#' '$'; do
    tree="$work/a${character}b"
    copy_tree "$tree"
    expect_refusal source "$tree" "\"$character\"" -S "$tree" -B "$tree-build"
    build="$work/build${character}here"
    expect_refusal build "$build" "\"$character\"" -S "$plain" -B "$build"
done
# A preset's own build folder, in the source folder.
expect_refusal source "$work/a;b" '";"' --preset release -S "$work/a;b"
# Within brackets CMake's lists do not separate: a bracket that pairs with
# none is refused, though brackets in pairs, as above, build.
tree="$work/a]b[c"
copy_tree "$tree"
expect_refusal source "$tree" '"]" that closes no "["' -S "$tree" -B "$work/a-build"
expect_refusal build "$work/x[y" '"[" that no "]" closes' -S "$plain" -B "$work/x[y"

finish "source-path: every path built or refused as it should be"
