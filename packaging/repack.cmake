# Run by cpack once it has made a package. CPack's archives take directory
# modes from the packer's umask and, in the tarball, owners from the packer's
# user; their times come from SOURCE_DATE_EPOCH only where the packer set it,
# which this script does only now. So each package is unpacked and packed again
# with what depends only on the commit: directories and programs 0755, other
# files 0644, everything owned by root and dated SOURCE_DATE_EPOCH, which is
# the date of the latest change log entry unless it is set. The Debian package
# also gets what belongs in it alone: the Built-Using field, which CPack has
# no setting for, and the lintian override.
#
# A pack that fails for any reason removes the packages CPack made, so that no
# file with a package's name is left half-made.

# Removes the packages, as staged here and as an earlier pack left them where
# CPack copies them after this script, then fails with `message`.
function(fail)
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
        get_filename_component(name "${package}" NAME)
        file(REMOVE "${package}" "${CPACK_PACKAGE_DIRECTORY}/${name}"
            "${CPACK_OUTPUT_FILE_PREFIX}/${name}")
    endforeach()
    list(JOIN ARGN "" message)
    message(FATAL_ERROR "digit-splitter: ${message}; no package was made")
endfunction()

function(find_needed program package)
    find_program(${program}_COMMAND ${program})
    if(NOT ${program}_COMMAND)
        fail("${program} not found; install the Debian package ${package}")
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

# The date of the latest entry, as Debian's own tools take it, unless
# SOURCE_DATE_EPOCH is set; dpkg-deb dates its archive members by it.
packages_date(${CPACK_DIGIT_SPLITTER_SOURCE_DIR}/packaging/changelog epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

# Gives every file and folder under `tree` its mode and the package's time.
find_needed(chmod coreutils)
find_needed(touch coreutils)
find_needed(find findutils)
function(normalise tree)
    run(${chmod_COMMAND} -R u=rwX,go=rX ${tree})
    run(${find_COMMAND} ${tree} -exec ${touch_COMMAND} --no-dereference --date=@${epoch} {} +)
endfunction()

set(work ${CPACK_TOPLEVEL_DIRECTORY}/repack)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    if(package MATCHES "\\.deb$")
        find_needed(dpkg-deb dpkg)
        set(root ${work}/root)
        run(${dpkg-deb_COMMAND} --raw-extract ${package} ${root})
        if(CPACK_DIGIT_SPLITTER_BUILT_USING_FILE)
            if(NOT EXISTS ${CPACK_DIGIT_SPLITTER_BUILT_USING_FILE})
                fail("${CPACK_DIGIT_SPLITTER_BUILT_USING_FILE} is missing: build the program first")
            endif()
            file(READ ${CPACK_DIGIT_SPLITTER_BUILT_USING_FILE} built_using)
            if(NOT built_using MATCHES "^[a-z0-9][a-z0-9.+-]* \\(= [^()\n]+\\)(, |$)")
                fail("the static program's Built-Using is empty or malformed: \"${built_using}\"")
            endif()
            set(control ${root}/DEBIAN/control)
            file(READ ${control} fields)
            string(STRIP "${fields}" fields)
            file(WRITE ${control} "${fields}\nBuilt-Using: ${built_using}\n")
        endif()
        if(CPACK_DIGIT_SPLITTER_LINTIAN_OVERRIDES)
            set(overrides ${root}/usr/share/lintian/overrides)
            file(MAKE_DIRECTORY ${overrides})
            file(COPY_FILE ${CPACK_DIGIT_SPLITTER_LINTIAN_OVERRIDES} ${overrides}/digit-splitter)
            file(MD5 ${overrides}/digit-splitter md5)
            set(md5sums ${root}/DEBIAN/md5sums)
            file(STRINGS ${md5sums} sums)
            list(APPEND sums "${md5}  usr/share/lintian/overrides/digit-splitter")
            list(SORT sums COMPARE STRING)
            list(JOIN sums "\n" sums)
            file(WRITE ${md5sums} "${sums}\n")
        endif()
        normalise(${root})
        # gzip, not xz: xz's output can change with the number of threads.
        run(${dpkg-deb_COMMAND} --root-owner-group -Zgzip -z9 --build ${root} ${work}/package.deb)
        file(RENAME ${work}/package.deb ${package})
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
