# Run by cpack once it has made a package. CPack's archives take directory
# modes from the packer's umask, times from the files and, in the tarball,
# owners from the packer's user. So each package is unpacked and packed again
# with what depends only on the commit: directories and programs 0755, other
# files 0644, everything owned by root and dated at the last commit. The
# Debian package also gets its Built-Using field here, which CPack has no
# setting for.

function(find_needed program package)
    find_program(${program}_COMMAND ${program})
    if(NOT ${program}_COMMAND)
        message(FATAL_ERROR "digit-splitter: ${program} not found; install the Debian package "
            "${package}")
    endif()
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_program(GIT_COMMAND git)
    set(epoch "")
    if(GIT_COMMAND)
        execute_process(COMMAND ${GIT_COMMAND} -C ${CPACK_DIGIT_SPLITTER_SOURCE_DIR}
            log -1 --format=%ct OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "digit-splitter: the packages are dated at the last commit, which "
            "git cannot tell here: pack from a git checkout with the Debian package git "
            "installed, or set SOURCE_DATE_EPOCH")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# Gives every file and folder under `tree` its mode and the commit's time.
find_needed(chmod coreutils)
find_needed(touch coreutils)
find_needed(find findutils)
function(normalise tree)
    run(${chmod_COMMAND} -R u=rwX,go=rX ${tree})
    run(${find_COMMAND} ${tree} -exec ${touch_COMMAND} --no-dereference
        --date=@$ENV{SOURCE_DATE_EPOCH} {} +)
endfunction()

set(work ${CPACK_TOPLEVEL_DIRECTORY}/repack)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    if(package MATCHES "\\.deb$")
        find_needed(dpkg-deb dpkg)
        run(${dpkg-deb_COMMAND} --raw-extract ${package} ${work}/root)
        if(CPACK_DIGIT_SPLITTER_BUILT_USING)
            set(control ${work}/root/DEBIAN/control)
            file(READ ${control} fields)
            string(STRIP "${fields}" fields)
            file(WRITE ${control} "${fields}\nBuilt-Using: ${CPACK_DIGIT_SPLITTER_BUILT_USING}\n")
        endif()
        normalise(${work}/root)
        # gzip, not xz: xz's output can change with the number of threads.
        run(${dpkg-deb_COMMAND} --root-owner-group -Zgzip -z9 --build ${work}/root ${package})
    elseif(package MATCHES "([^/]*)\\.tar\\.gz$")
        set(top ${CMAKE_MATCH_1})
        find_needed(tar tar)
        find_needed(gzip gzip)
        run(${tar_COMMAND} --extract --file=${package} --directory=${work})
        normalise(${work}/${top})
        run(${tar_COMMAND} --create --file=${work}/${top}.tar --directory=${work} --format=gnu
            --sort=name --owner=root:0 --group=root:0 ${top})
        run(${gzip_COMMAND} -9n ${work}/${top}.tar)
        file(RENAME ${work}/${top}.tar.gz ${package})
    endif()
endforeach()
file(REMOVE_RECURSE ${work})
