# The options the program is compiled and linked with, in one place: the
# program's build and the benchmark's floors, which are linked as the program
# is, both take them from here.

# Hardening, in every build: a stack protector, and checked C library calls
# where optimising, which they need. On Linux, the relocations are made
# read-only before main runs (immediate binding leaves no table writable for
# lazy binding, in the static link too). On Windows, the program is loaded at
# a random address anywhere in the 64-bit space (ASLR, which needs the
# relocations that --dynamicbase keeps), its data is never run (DEP), and the
# stack protector's library is linked in; the link writes no time into the
# header and strips the program itself, since binutils' strip would write the
# current time back.
set(DIGIT_SPLITTER_HARDENING_COMPILE_OPTIONS -fstack-protector-strong)
set(DIGIT_SPLITTER_HARDENING_DEFINITIONS
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
if(WIN32)
    set(DIGIT_SPLITTER_HARDENING_LINK_OPTIONS -fstack-protector-strong
        LINKER:--dynamicbase,--high-entropy-va,--nxcompat LINKER:--no-insert-timestamp -s)
else()
    set(DIGIT_SPLITTER_HARDENING_LINK_OPTIONS LINKER:-z,relro,-z,now)
endif()

# The static link. Dropping the parts of the static libraries that are never
# called keeps them from being paged in at start-up.
set(DIGIT_SPLITTER_STATIC_LINK_OPTIONS -static -Wl,--gc-sections)

# The link by lld, but for the start-up order. Without -z separate-code lld
# would map .eh_frame executable, and it writes the program with write()
# rather than through mmap, which leaves the file in larger page-cache pages.
set(DIGIT_SPLITTER_LLD_LINK_OPTIONS -fuse-ld=lld LINKER:-z,separate-code
    LINKER:--no-mmap-output-file)
