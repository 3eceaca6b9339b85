#!/usr/bin/env bash
# Judges programs built hardened and then wrong in one way at a time (elf-*
# in FOLDER), and disassemblies that a stand-in objdump prints for the built
# PROGRAM: the stack-protector check must find the call wherever main's
# listing puts it, however long the listing, and only in main or its
# split-off part.
#
# Usage: tests/check_hardening_test.sh CHECK-HARDENING PROGRAM FOLDER
# shellcheck source=SCRIPTDIR/shell_helper.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/shell_helper.sh"

check=$1
program=$2
folder=$3

# Each program's verdict: "pass", or what the failure must say.
while read -r variant says; do
    status=0
    output=$(bash "$check" "$folder/elf-$variant" 2>&1) || status=$?
    verdict "elf-$variant" "$status" "$output" "$says"
done <<'EOF'
hardened pass
no-relro no RELRO segment
lazy-binding .got.plt lies outside the RELRO segment
executable-stack the stack is executable
EOF

# Writes a listing of function $1 to standard output: $2 lines of code, with
# the stack protector's call after the first when $3 is "call".
function_listing() {
    printf '\n%016x <%s>:\n' 4198400 "$1"
    if [ "$3" = call ]; then
        printf '  401000:\tcall   401100 <__stack_chk_fail>\n'
    fi
    awk -v lines="$2" 'BEGIN { for (i = 1; i <= lines; i++) printf "  %x:\tmov    %%rax,%%rbx\n", 4198400 + i }'
}

# The long main: far more than a pipe holds after the call, so that a reader
# that stops at the call leaves objdump writing into a closed pipe.
function_listing main 200000 call >"$work/long-main"
function_listing main 200000 none >"$work/no-call"
{ function_listing main 100 none; function_listing other 10 call; } >"$work/call-elsewhere"
{ function_listing main 100000 none; function_listing main.cold 100000 call; } >"$work/split-off"

# shellcheck disable=SC2016 # the stand-in's own variable
printf '#!/bin/sh\ncat "$LISTING"\n' >"$work/objdump"
printf '#!/bin/sh\necho "objdump: cannot read it" >&2\nexit 1\n' >"$work/failing-objdump"
chmod +x "$work/objdump" "$work/failing-objdump"

# Runs the check with objdump $1 printing listing $2; it must pass when $3 is
# "pass", and otherwise fail saying $3.
expect() {
    local output status=0
    output=$(OBJDUMP="$work/$1" LISTING="$work/$2" bash "$check" "$program" 2>&1) || status=$?
    verdict "$2" "$status" "$output" "$3"
}

expect objdump long-main pass
expect objdump split-off pass
expect objdump no-call "main has no stack protector"
expect objdump call-elsewhere "main has no stack protector"
expect failing-objdump long-main "could not disassemble"

finish "check-hardening: every program and listing judged right"
