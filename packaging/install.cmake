# Included by the install script before anything is installed, and by the
# uninstall script. The install lays its folders itself, 0755 whatever the
# umask, strips the program, and keeps a record of the files it lays and the
# folders it makes under each destination. The record is written before any
# of them is laid, so that uninstall.cmake can remove exactly those, also
# after an install that stopped half-way. CPack's installs into its own
# staging folders are not recorded.
#
# A path may hold any byte but NUL. In a CMake list `;` separates and
# brackets group, and a glob takes `[*?` as patterns, so no path is ever kept
# in a list or globbed: the record holds each path in hexadecimal, one to a
# line, and paths are handled one at a time, in variables of their own.
cmake_policy(VERSION 3.25)

# The absolute destination of an install to `prefix`, as the install takes
# it: DESTDIR before the prefix, and a relative path taken from the folder
# the command runs in.
function(install_destination prefix result)
    get_filename_component(destination "$ENV{DESTDIR}${prefix}" ABSOLUTE)
    set(${result} "${destination}" PARENT_SCOPE)
endfunction()

# The record of the installs to `destination`, in the folder `records`.
function(install_record destination records result)
    string(MD5 key "${destination}")
    set(${result} "${records}/${key}.txt" PARENT_SCOPE)
endfunction()

# The path that `hex` spells, byte for byte.
function(decode_path hex result)
    string(LENGTH "${hex}" length)
    set(path "")
    set(at 0)
    while(at LESS length)
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR byte "0x${byte}")
        string(ASCII ${byte} character)
        string(APPEND path "${character}")
        math(EXPR at "${at} + 2")
    endwhile()
    set(${result} "${path}" PARENT_SCOPE)
endfunction()

# The first of the install's rules. `files` are the files the rules after it
# lay, relative to the prefix; `records` is the build's folder of records.
# Refuses a destination the install cannot serve before anything is laid,
# records the files and the folders missing on the way to them, then lays
# those folders, outermost first.
function(begin_install files records)
    set(given "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    string(FIND "${given}" "\\" backslash)
    if(NOT backslash EQUAL -1)
        message(FATAL_ERROR "digit-splitter: cannot install to \"${given}\": CMake's install "
            "takes the character \\ in a path for /; nothing was installed")
    endif()
    install_destination("${CMAKE_INSTALL_PREFIX}" destination)

    set(file_entries "")
    set(dirs "") # hexadecimal, each after the folder it is in
    foreach(file IN LISTS files)
        set(path "${destination}/${file}")
        if(IS_DIRECTORY "${path}")
            message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
                "\"${path}\" is a folder; nothing was installed")
        endif()
        string(HEX "${path}" hex)
        list(APPEND file_entries "file ${hex}")
        get_filename_component(dir "${path}" DIRECTORY)
        set(missing "")
        while(NOT IS_DIRECTORY "${dir}")
            if(EXISTS "${dir}" OR IS_SYMLINK "${dir}")
                message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
                    "\"${dir}\" is not a folder; nothing was installed")
            endif()
            string(HEX "${dir}" hex)
            if(hex IN_LIST dirs)
                break()
            endif()
            list(PREPEND missing "${hex}")
            get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
        list(APPEND dirs ${missing})
    endforeach()

    if(NOT destination MATCHES "/_CPack_Packages/")
        # Merged with the record of an earlier install to the same
        # destination, which made the folders this one finds.
        install_record("${destination}" "${records}" record)
        set(entries ${file_entries})
        foreach(hex IN LISTS dirs)
            list(APPEND entries "dir ${hex}")
        endforeach()
        if(EXISTS "${record}")
            file(STRINGS "${record}" earlier REGEX "^(file|dir) [0-9a-f]+$")
            list(APPEND entries ${earlier})
        endif()
        list(REMOVE_DUPLICATES entries)
        list(JOIN entries "\n" lines)
        file(MAKE_DIRECTORY "${records}")
        file(WRITE "${record}.new" "${lines}\n")
        file(RENAME "${record}.new" "${record}")
    endif()

    foreach(hex IN LISTS dirs)
        decode_path("${hex}" dir)
        file(MAKE_DIRECTORY "${dir}")
        file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
    set(destination "${destination}" PARENT_SCOPE)
endfunction()

# Strips the installed `program` (relative to the destination) with `strip`
# when the install is asked to strip.
function(strip_installed strip program)
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note
            "${destination}/${program}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "digit-splitter: ${strip} could not strip ${destination}/${program}")
        endif()
    endif()
endfunction()

# The last of the install's rules: checks that the install laid the `files`
# that begin_install recorded and nothing else. The manifest is compared as
# one string, since a `;` in the prefix would split it as a list.
function(end_install files)
    set(expected "")
    set(separator "")
    foreach(file IN LISTS files)
        string(APPEND expected "${separator}${CMAKE_INSTALL_PREFIX}/${file}")
        set(separator ";")
    endforeach()
    if(NOT "${CMAKE_INSTALL_MANIFEST_FILES}" STREQUAL "${expected}")
        message(FATAL_ERROR "digit-splitter: the install laid files it had not recorded: "
            "install each file with install_laid()")
    endif()
endfunction()
