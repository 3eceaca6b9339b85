#!/usr/bin/env bash
# Judges programs built hardened and then wrong in one way at a time, each
# with the map of its link, in the folder BUILT: the check must pass the
# hardened one and fail each of the others saying what is wrong.
#
# Usage: tests/check_pe_hardening_test.sh CHECK-PE-HARDENING BUILT
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

check=$1
built=$2

# The hardened program with its header saying that its relocations were
# stripped, which no link gives with the ASLR flags: bit 0 of the
# Characteristics, 22 bytes into the header that the offset at 0x3c points to.
stripped=$work/pe-relocations-stripped.exe
cp "$built/pe-hardened.exe" "$stripped"
header=$(od -An -tu4 -j60 -N4 "$stripped" | tr -d ' ')
byte=$(od -An -tu1 -j$((header + 22)) -N1 "$stripped" | tr -d ' ')
# shellcheck disable=SC2059 # the format is the byte itself, in octal
printf "\\$(printf '%03o' $((byte | 1)))" |
    dd of="$stripped" bs=1 seek=$((header + 22)) conv=notrunc status=none

# Writes the number $3 as the 4 bytes, little-endian, at the offset $2 of the file $1.
put_word() {
    local at
    for ((at = 0; at < 4; at++)); do
        # shellcheck disable=SC2059 # the format is the byte itself, in octal
        printf "\\$(printf '%03o' $((($3 >> (8 * at)) & 255)))"
    done | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The delay-loaded program as a link that fills the data directory's entry
# for the delay-import table (the 14th, 216 bytes into the 64-bit optional
# header, which starts 24 bytes into the header) would lay it, its table
# there, and its map with no descriptor named: only the table shows the DLL.
table=$work/pe-delay-import-table.exe
cp "$built/pe-delay-loaded.exe" "$table"
header=$(od -An -tu4 -j60 -N4 "$table" | tr -d ' ')
image_base=$(od -An -tu8 -j$((header + 48)) -N8 "$table" | tr -d ' ')
descriptor=$(awk '$2 ~ /^__DELAY_IMPORT_DESCRIPTOR_/ && NF == 2 { print $1 }' "$built/pe-delay-loaded.map")
put_word "$table" $((header + 240)) $((descriptor - image_base))
put_word "$table" $((header + 244)) 32
grep -v __DELAY_IMPORT_DESCRIPTOR_ "$built/pe-delay-loaded.map" >"$work/pe-delay-import-table.map"

# Runs the check on the program $1 (pe-$1.exe in BUILT unless a path) and the
# map $2 (by default, that program's own) with the environment settings
# $4...; it must pass when $3 is "pass", and otherwise fail saying $3.
expect() {
    local program=$1 map=$2 says=$3 output status=0
    shift 3
    [[ $program == /* ]] || program=$built/pe-$program.exe
    [ -n "$map" ] || map=${program%.exe}.map
    output=$(env "$@" bash "$check" "$program" "$map" 2>&1) || status=$?
    verdict "$program" "$status" "$output" "$says"
}

expect hardened "" pass
expect no-dynamicbase "" "DYNAMIC_BASE is not set"
expect no-high-entropy-va "" "HIGH_ENTROPY_VA is not set"
expect no-nxcompat "" "NX_COMPAT is not set"
expect "$stripped" "$built/pe-hardened.map" "its relocations are stripped"
expect dynamic "" "imports libssp-0.dll, which does not come with Windows"
expect unguarded-main "" "main has no stack protector"
expect delay-loaded "" "delay-loads pe-delayed.dll, which does not come with Windows"
expect "$table" "" "delay-loads pe-delayed.dll, which does not come with Windows"
# The map of another link, which puts main elsewhere; no map at all.
expect hardened "$built/pe-dynamic.map" "no function at main's address"
expect hardened /dev/null "has no one main"
expect hardened "" "could not read its headers" OBJDUMP=false

finish "check-pe-hardening: every program judged right"
