#!/usr/bin/env bash
# Runs the architecture check on broken copies of the files it guards: each
# fault must fail it, naming what is wrong, and the intact copy must pass.
#
# Usage: tests/check_architectures_test.sh SOURCE-DIR
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

source_dir=$1

# Edits the presets file $1: "remove KIND NAME" drops the preset NAME of
# KIND; "set KIND NAME PATH... VALUE" sets a value in it, VALUE being JSON;
# "append KIND VALUE" adds a preset.
cat >"$work/edit.cmake" <<'EOF'
cmake_policy(VERSION 3.25)
file(READ "${FILE}" json)
list(POP_FRONT EDIT op kind)
string(JSON count LENGTH "${json}" ${kind})
if(op STREQUAL "append")
    string(JSON json SET "${json}" ${kind} ${count} "${EDIT}")
else()
    list(POP_FRONT EDIT name)
    set(found -1)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON other GET "${json}" ${kind} ${index} name)
        if(other STREQUAL name)
            set(found ${index})
        endif()
    endforeach()
    if(found EQUAL -1)
        message(FATAL_ERROR "no ${kind} ${name}")
    endif()
    if(op STREQUAL "remove")
        string(JSON json REMOVE "${json}" ${kind} ${found})
    else()
        string(JSON json SET "${json}" ${kind} ${found} ${EDIT})
    endif()
endif()
file(WRITE "${FILE}" "${json}")
EOF
edit_presets() {
    local IFS=';'
    cmake "-DFILE=$tree/CMakePresets.json" "-DEDIT=$*" -P "$work/edit.cmake"
}

# A fresh copy of what the check reads, in $tree, whose path holds what a
# pattern would take for its own: the pages must be found all the same.
fresh_copy() {
    tree="$work/tree [x]*?"
    rm -rf "$tree"
    mkdir -p "$tree/packaging" "$tree/doc"
    cp "$source_dir/packaging/architectures" "$source_dir/packaging/architectures.cmake" \
        "$source_dir/packaging/check-architectures.cmake" "$tree/packaging/"
    cp "$source_dir/CMakePresets.json" "$source_dir/README.md" "$source_dir/CONTRIBUTING.md" "$tree/"
    cp "$source_dir"/doc/*.md "$tree/doc/"
}

# Runs the check on the copy, changed by the command "$2..."; it must fail
# saying $1, or pass when $1 is "pass".
expect() {
    local says=$1 output status=0
    shift
    fresh_copy
    "$@"
    output=$(cmake -P "$tree/packaging/check-architectures.cmake" 2>&1) || status=$?
    verdict "$*" "$status" "$output" "$says"
}

unlisted_cross_preset() {
    edit_presets append configurePresets '{"name": "riscv64", "inherits": "cross"}'
    edit_presets append buildPresets '{"name": "riscv64", "configurePreset": "riscv64"}'
    edit_presets append testPresets '{"name": "riscv64", "configurePreset": "riscv64"}'
    edit_presets append workflowPresets '{"name": "riscv64", "steps": [
        {"type": "configure", "name": "riscv64"}, {"type": "build", "name": "riscv64"},
        {"type": "test", "name": "riscv64"}]}'
}
unlisted_own_toolchain() {
    edit_presets append configurePresets \
        '{"name": "mips64el", "binaryDir": "b", "toolchainFile": "toolchains/mips64el.cmake"}'
}
indented_comment() { sed -i 's/^arm64 /    # a comment, indented\n&/' "$tree/packaging/architectures"; }
row_removed() { sed -i '/^armhf /d' "$tree/packaging/architectures"; }
row_short() { sed -i 's/^i386 .*/i386 i386 i686-linux-gnu linux/' "$tree/packaging/architectures"; }
wrong_architecture() {
    edit_presets set configurePresets armel cacheVariables '{"DIGIT_SPLITTER_ARCHITECTURE": "armhf"}'
}
native_row_cross_built() {
    # shellcheck disable=SC2016 # the presets' own macro, not the shell's
    edit_presets set configurePresets release toolchainFile '"${sourceDir}/toolchains/cross.cmake"'
}
# shellcheck disable=SC2016 # Markdown's backquotes, not the shell's
doc_list_short() { sed -i 's/, `ppc64el` and `s390x`/ and `ppc64el`/' "$tree/doc/releasing.md"; }
# shellcheck disable=SC2016 # likewise
doc_list_unknown() { sed -i 's/`ppc64el`/`riscv64`/' "$tree/doc/releasing.md"; }
readme_list_short() {
    printf '\nBuilt for arm64, armel, armhf, i386 and s390x.\n' >>"$tree/README.md"
}
install_line_short() { sed -i 's/ g++-s390x-linux-gnu / /' "$tree/doc/releasing.md"; }

expect pass true
expect pass indented_comment
expect "the preset riscv64 cross-builds but is not in packaging/architectures" unlisted_cross_preset
expect "the preset mips64el cross-builds but is not in packaging/architectures" unlisted_own_toolchain
expect "the preset armhf cross-builds but is not in packaging/architectures" row_removed
expect "\"i386 i386 i686-linux-gnu linux\" has fewer than 6 fields" row_short
expect "the preset armel cross-builds DIGIT_SPLITTER_ARCHITECTURE \"armhf\"" wrong_architecture
expect "the preset release cross-builds, but amd64 has no emulator" native_row_cross_built
expect "buildPresets lacks arm64" edit_presets remove buildPresets arm64
expect "testPresets lacks s390x" edit_presets remove testPresets s390x
expect "workflowPresets lacks i386" edit_presets remove workflowPresets i386
expect "workflowPresets lacks sanitize" edit_presets remove workflowPresets sanitize
expect "the workflowPresets ppc64el runs \"configure ppc64el, build ppc64el, test release\"" \
    edit_presets set workflowPresets ppc64el steps 2 name '"release"'
expect "the testPresets armhf is on the configure preset \"arm64\"" \
    edit_presets set testPresets armhf configurePreset '"arm64"'
expect "gives armel the preset armel, which configurePresets lacks" \
    edit_presets remove configurePresets armel
expect "which lacks s390x of the " doc_list_short
expect "riscv64 is not in packaging/architectures" doc_list_unknown
expect "which lacks ppc64el of the cross-built linux architectures" readme_list_short
expect "doc/releasing.md's install line lacks g++-s390x-linux-gnu" install_line_short

finish "check-architectures: every broken copy failed, naming its fault"
