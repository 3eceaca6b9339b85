# Included by the install script before anything is installed, and by the
# uninstall script; the build copies it beside the uninstall script, which so
# needs nothing outside the build folder. The install takes every path as the
# kernel resolves it, lays its folders itself, 0755 whatever the umask, lays
# each file under a temporary name beside its place and renames it into place
# once whole (and the program stripped), so that an install that fails leaves
# the file there before as it was, and keeps a record of what it lays under
# each destination. The record is written before anything is laid, so that
# uninstall.cmake can remove exactly that, also after an install that stopped
# half-way; it also holds the device and inode of each folder on the way from
# the destination to each file, so that the uninstall can tell whether a
# folder is still the one the install laid in. The installs and uninstalls of
# one build take turns, by a lock in its folder of records. CPack's installs
# into its own staging folders are not recorded.
#
# A path may hold any byte but NUL. In a CMake list `;` separates and
# brackets group, and a glob takes `[*?` as patterns, so no path is ever kept
# in a list or globbed: the record holds each path in hexadecimal, one to a
# line, and paths are handled one at a time, in variables of their own.
cmake_policy(VERSION 3.25)

foreach(command mkdir rmdir rm stat)
    string(TOUPPER "DIGIT_SPLITTER_${command}" variable)
    find_program(${variable} ${command} NO_CACHE)
    if(NOT ${variable})
        message(FATAL_ERROR "digit-splitter: ${command} not found; install the Debian package "
            "coreutils")
    endif()
endforeach()

# A file is laid under its name with this and a random part after it until
# it is whole: two installs at once, from two builds, lay under two names.
set(DIGIT_SPLITTER_TEMPORARY_SUFFIX ".digit-splitter-new.")

# The folder that holds `path`, an absolute path without `.`, `..` or a
# trailing slash.
function(parent_folder path result)
    string(FIND "${path}" "/" last REVERSE)
    if(last GREATER 0)
        string(SUBSTRING "${path}" 0 ${last} path)
    else()
        set(path "/")
    endif()
    set(${result} "${path}" PARENT_SCOPE)
endfunction()

# `path`, taken from the folder `base` when relative, as the kernel takes it
# once the missing folders on the way are made, as `realpath -m` does: each
# symlink on the way followed to where it leads, each `..` taken from the
# real folder before it, and each missing folder as named. `base` is such a
# path already. Also sets `result`_FOLDERS to the hexadecimal of each folder
# the way passes through, in order.
function(physical_path base path result)
    set(at "")
    if(NOT path MATCHES "^/" AND NOT base STREQUAL "/")
        set(at "${base}")
    endif()
    set(folders "")
    set(rest "${path}")
    while(NOT rest STREQUAL "")
        string(FIND "${rest}" "/" slash)
        if(slash EQUAL -1)
            set(name "${rest}")
            set(rest "")
        else()
            string(SUBSTRING "${rest}" 0 ${slash} name)
            math(EXPR slash "${slash} + 1")
            string(SUBSTRING "${rest}" ${slash} -1 rest)
        endif()
        if(name STREQUAL "" OR name STREQUAL ".")
            continue()
        elseif(name STREQUAL "..")
            if(NOT at STREQUAL "")
                parent_folder("${at}" at)
                if(at STREQUAL "/")
                    set(at "")
                endif()
            endif()
            continue()
        endif()
        string(APPEND at "/${name}")
        # `at` holds no `..` here, which file(REAL_PATH) would take as text.
        if(IS_SYMLINK "${at}" AND EXISTS "${at}")
            file(REAL_PATH "${at}" at)
            if(at STREQUAL "/")
                set(at "")
            endif()
        endif()
        string(HEX "${at}" hex)
        list(APPEND folders "${hex}")
    endwhile()
    if(at STREQUAL "")
        set(at "/")
    endif()
    set(${result} "${at}" PARENT_SCOPE)
    set(${result}_FOLDERS "${folders}" PARENT_SCOPE)
endfunction()

# The absolute destination of an install to `prefix`, as the kernel takes it:
# DESTDIR before the prefix, and a relative path taken from the folder the
# command runs in.
function(install_destination prefix result)
    physical_path("/" "${CMAKE_CURRENT_SOURCE_DIR}" here)
    physical_path("${here}" "$ENV{DESTDIR}${prefix}" destination)
    set(${result} "${destination}" PARENT_SCOPE)
endfunction()

# The record of the installs to `destination`, in the folder `records`.
function(install_record destination records result)
    string(MD5 key "${destination}")
    set(${result} "${records}/${key}.txt" PARENT_SCOPE)
endfunction()

# The lines of the record `record`, or none where there is none.
function(read_record record result)
    set(lines "")
    if(EXISTS "${record}")
        file(STRINGS "${record}" lines
            REGEX "^((file|temporary|dir) [0-9a-f]+|folder [0-9a-f]+ [0-9]+:[0-9]+)$")
    endif()
    set(${result} "${lines}" PARENT_SCOPE)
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

# The device and inode of `folder` itself, as "DEVICE:INODE", or nothing, the
# reason then in `result`_ERROR.
function(folder_identity folder result)
    execute_process(COMMAND "${DIGIT_SPLITTER_STAT}" --format=%d:%i -- "${folder}"
        OUTPUT_VARIABLE identity RESULT_VARIABLE failed
        ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT identity MATCHES "^([0-9]+:[0-9]+)\n$")
        if(error STREQUAL "")
            set(error "stat could not read \"${folder}\"")
        endif()
        set(${result} "" PARENT_SCOPE)
        set(${result}_ERROR "${error}" PARENT_SCOPE)
    else()
        set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    endif()
endfunction()

# Refuses to install to `destination` for `path` holding a backslash, before
# anything is laid.
function(refuse_backslash destination path)
    string(FIND "${path}" "\\" backslash)
    if(NOT backslash EQUAL -1)
        message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": CMake's "
            "install takes the character \\ in a path for /; nothing was installed")
    endif()
endfunction()

# Waits for any other install or uninstall of this build, whose records are
# in the folder `records`, to end, for a minute at most; holds the lock until
# this one ends, however it ends.
function(lock_records records)
    file(MAKE_DIRECTORY "${records}")
    file(LOCK "${records}" DIRECTORY GUARD PROCESS TIMEOUT 60 RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "digit-splitter: cannot lock ${records}/cmake.lock, which keeps "
            "this build's installs and uninstalls from running at once: ${failed}; nothing "
            "was done")
    endif()
endfunction()

# Writes the lines after `record` to it, whole or not at all.
function(write_record record)
    set(lines ${ARGN})
    list(REMOVE_DUPLICATES lines)
    list(JOIN lines "\n" text)
    get_filename_component(records "${record}" DIRECTORY)
    file(MAKE_DIRECTORY "${records}")
    file(WRITE "${record}.new" "${text}\n")
    file(RENAME "${record}.new" "${record}")
endfunction()

# Adds the device and inode of the folder `hex` spells to the `entries` of
# begin_install().
macro(record_folder hex)
    decode_path("${hex}" folder)
    folder_identity("${folder}" identity)
    if(identity STREQUAL "")
        message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
            "${identity_ERROR}")
    endif()
    list(APPEND entries "folder ${hex} ${identity}")
endmacro()

# The first of the install's rules. `files` are the files the rules after it
# lay, relative to the prefix, and `sources` the build's files they are laid
# from; `records` is the build's folder of records. Refuses a build that has
# not made all of `sources`, and a destination the install cannot serve,
# before anything is laid, records the files, the folders missing on the way
# to them and the device and inode of each folder on the way from the
# destination to a file, then lays the missing folders, outermost first,
# recording each. Removes what an earlier install, killed, left half-laid
# beside these files. Sets
# `destination`, and the place of each file for lay().
function(begin_install files sources records)
    foreach(source IN LISTS sources)
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "digit-splitter: \"${source}\" has not been built: build "
                "everything first (cmake --build with no --target); nothing was installed")
        endif()
    endforeach()
    set(given "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    refuse_backslash("${given}" "${given}")
    install_destination("${CMAKE_INSTALL_PREFIX}" destination)
    refuse_backslash("${destination}" "${destination}")

    set(file_entries "")
    set(dirs "") # hexadecimal, each after the folder it is in
    string(HEX "${destination}" folders) # hexadecimal, each on the way to a file
    foreach(file IN LISTS files)
        get_filename_component(dir "${file}" DIRECTORY)
        get_filename_component(name "${file}" NAME)
        physical_path("${destination}" "${dir}" dir)
        list(APPEND folders ${dir_FOLDERS})
        set(path "${dir}/${name}")
        refuse_backslash("${destination}" "${path}")
        if(IS_DIRECTORY "${path}")
            message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
                "\"${path}\" is a folder; nothing was installed")
        endif()
        string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef random)
        set(temporary "${path}${DIGIT_SPLITTER_TEMPORARY_SUFFIX}${random}")
        set(digit_splitter_path_${file} "${path}" PARENT_SCOPE)
        set(digit_splitter_temporary_${file} "${temporary}" PARENT_SCOPE)
        string(HEX "${path}" hex)
        list(APPEND file_entries "file ${hex}")
        string(HEX "${temporary}" hex)
        list(APPEND file_entries "temporary ${hex}")
        set(missing "")
        while(NOT IS_DIRECTORY "${dir}")
            if(EXISTS "${dir}")
                message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
                    "\"${dir}\" is not a folder; nothing was installed")
            elseif(IS_SYMLINK "${dir}") # one that leads nowhere, or in a loop
                execute_process(COMMAND "${DIGIT_SPLITTER_STAT}" --dereference -- "${dir}"
                    OUTPUT_QUIET ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
                message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
                    "\"${dir}\" is a symlink that leads to no folder: ${error}; nothing was "
                    "installed")
            endif()
            string(HEX "${dir}" hex)
            if(hex IN_LIST dirs)
                break()
            endif()
            list(PREPEND missing "${hex}")
            parent_folder("${dir}" dir)
        endwhile()
        list(APPEND dirs ${missing})
    endforeach()
    list(APPEND folders ${dirs})
    list(REMOVE_DUPLICATES folders)

    # Merged with the record of an earlier install to the same destination,
    # which made the folders this one finds, but for the temporary files that
    # are gone; the device and inode of each folder on the way as it is now,
    # in place of what an earlier install found. Each folder the install lays
    # is recorded as soon as it is made.
    set(recorded NO)
    if(NOT destination MATCHES "/_CPack_Packages/")
        set(recorded YES)
        lock_records("${records}")
        install_record("${destination}" "${records}" record)
        read_record("${record}" earlier)
        set(entries ${file_entries})
        foreach(hex IN LISTS dirs)
            list(APPEND entries "dir ${hex}")
        endforeach()
        foreach(line IN LISTS earlier)
            if(line MATCHES "^folder ([0-9a-f]+) ")
                if(CMAKE_MATCH_1 IN_LIST folders)
                    continue()
                endif()
            elseif(line MATCHES "^temporary ([0-9a-f]+)$")
                decode_path("${CMAKE_MATCH_1}" temporary)
                if(NOT EXISTS "${temporary}" AND NOT IS_SYMLINK "${temporary}")
                    continue()
                endif()
                # One left beside a file that this install lays, by an
                # earlier install that was killed: this one lays in that
                # folder, so it removes it rather than leave it beside the
                # program until the uninstall.
                string(FIND "${temporary}" "${DIGIT_SPLITTER_TEMPORARY_SUFFIX}" at REVERSE)
                string(SUBSTRING "${temporary}" 0 ${at} laid)
                string(HEX "${laid}" hex)
                if("file ${hex}" IN_LIST file_entries AND NOT IS_DIRECTORY "${temporary}")
                    execute_process(COMMAND "${DIGIT_SPLITTER_RM}" -f -- "${temporary}"
                        RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
                    if(NOT kept)
                        continue()
                    endif()
                endif()
            endif()
            list(APPEND entries "${line}")
        endforeach()
        foreach(hex IN LISTS folders)
            if(NOT hex IN_LIST dirs)
                record_folder("${hex}")
            endif()
        endforeach()
        write_record("${record}" ${entries})
    endif()

    # With -p, a folder that another install made meanwhile is no failure.
    foreach(hex IN LISTS dirs)
        decode_path("${hex}" dir)
        execute_process(COMMAND "${DIGIT_SPLITTER_MKDIR}" -p -m 0755 -- "${dir}"
            RESULT_VARIABLE failed ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
        if(failed)
            message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": ${error}")
        endif()
        if(recorded)
            record_folder("${hex}")
            write_record("${record}" ${entries})
        endif()
    endforeach()
    set(destination "${destination}" PARENT_SCOPE)
endfunction()

# Lays the file `source` as `file` (relative to the prefix), a program (with
# `kind` PROGRAMS, stripped by `strip`, if any, when the install is asked to
# strip; a Windows program's link strips it) or a plain file (FILES), under a
# temporary name renamed into place once whole.
function(lay kind source file strip)
    set(path "${digit_splitter_path_${file}}")
    set(temporary "${digit_splitter_temporary_${file}}")
    message(STATUS "Installing: ${path}")
    set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if(kind STREQUAL "PROGRAMS")
        list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    endif()
    file(REMOVE "${temporary}") # whatever has the name, as a symlink would be followed
    # Copied whole first, which names the system's reason where the folder
    # takes no file; then stripped into the same file, as strip's own
    # temporary file, not in the record, would be left by an interrupt.
    file(COPY_FILE "${source}" "${temporary}" RESULT failed)
    if(NOT failed AND kind STREQUAL "PROGRAMS" AND CMAKE_INSTALL_DO_STRIP AND strip)
        execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note
            -o "${temporary}" "${source}" RESULT_VARIABLE stripped ERROR_VARIABLE failed
            ERROR_STRIP_TRAILING_WHITESPACE)
        if(stripped AND NOT failed)
            set(failed "${strip} failed")
        elseif(NOT stripped)
            set(failed "")
        endif()
    endif()
    if(NOT failed)
        file(CHMOD "${temporary}" PERMISSIONS ${permissions})
        file(RENAME "${temporary}" "${path}" RESULT failed)
    endif()
    if(failed)
        file(REMOVE "${temporary}")
        message(FATAL_ERROR "digit-splitter: could not install \"${path}\": ${failed}; the "
            "file there before, if any, is as it was")
    endif()
    if(DEFINED CMAKE_INSTALL_MANIFEST_FILES AND NOT CMAKE_INSTALL_MANIFEST_FILES STREQUAL "")
        string(APPEND CMAKE_INSTALL_MANIFEST_FILES ";")
    endif()
    string(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${file}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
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
