# The options the program is compiled and linked with, in one place: the
# program's build and the benchmark's floors, which are linked as the program
# is, both take them from here.

# Hardening, in every build: a stack protector, the relocations made
# read-only before main runs (immediate binding leaves no table writable for
# lazy binding, in the static link too), and checked C library calls where
# optimising, which they need.
set(DIGIT_SPLITTER_HARDENING_COMPILE_OPTIONS -fstack-protector-strong)
set(DIGIT_SPLITTER_HARDENING_DEFINITIONS
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
set(DIGIT_SPLITTER_HARDENING_LINK_OPTIONS LINKER:-z,relro,-z,now)

# The static link. Dropping the parts of the static libraries that are never
# called keeps them from being paged in at start-up.
set(DIGIT_SPLITTER_STATIC_LINK_OPTIONS -static -Wl,--gc-sections)

# The link by lld, but for the start-up order. Without -z separate-code lld
# would map .eh_frame executable, and it writes the program with write()
# rather than through mmap, which leaves the file in larger page-cache pages.
set(DIGIT_SPLITTER_LLD_LINK_OPTIONS -fuse-ld=lld LINKER:-z,separate-code
    LINKER:--no-mmap-output-file)
