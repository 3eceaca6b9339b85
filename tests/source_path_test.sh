#!/usr/bin/env bash
# Configures copies of the source tree unpacked where users may unpack it.
# From a folder whose path holds UTF-8, a space and the characters a glob
# takes as a pattern, the cross build, which builds its own native test
# binary from this source, must configure. From one whose path holds a
# character CMake cannot build with, or a bracket that pairs with none, the
# configure must refuse at once, naming the character and the path,
# whichever of the source and build folders holds it. CPack, which takes the build folder's path as a pattern,
# must refuse to pack there rather than make an empty package.
#
# Usage: tests/source_path_test.sh SOURCE-DIR CROSS-PRESET
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

source_dir=$1
cross_preset=$2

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
# There CPack would find no file to pack and make an empty package: it must
# refuse, naming the character, and make none.
pack="$odd/build/pack"
if ! output=$(cmake -S "$odd" -B "$pack" -DBUILD_TESTING=OFF 2>&1); then
    printf '%s\n' "$output" >&2
    fail "the native build does not configure in $odd"
elif output=$(cd "$pack" && cpack -G DEB 2>&1); then
    fail "CPack packed in $pack"
elif [[ $(tr -s ' \n' '  ' <<<"$output") != *"holds a \"[\", with which CPack packs no files: $pack;"* ]]; then
    printf '%s\n' "$output" >&2
    fail "CPack's refusal in $pack does not name the \"[\" and the path"
else
    for package in "$pack"/*.deb; do
        [ ! -e "$package" ] || fail "a refused pack left $package"
    done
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
# The preset's own build folder, in the source folder.
expect_refusal source "$work/a;b" '";"' --preset "$cross_preset" -S "$work/a;b"
# Within brackets CMake's lists do not separate: a bracket that pairs with
# none is refused, though brackets in pairs, as above, build.
tree="$work/a]b[c"
copy_tree "$tree"
expect_refusal source "$tree" '"]" that closes no "["' -S "$tree" -B "$work/a-build"
expect_refusal build "$work/x[y" '"[" that no "]" closes' -S "$plain" -B "$work/x[y"

finish "source-path: every path built or refused as it should be"
