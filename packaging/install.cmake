# Included by the install script before anything is installed, and by the
# uninstall script; the build copies it beside the uninstall script, which so
# needs nothing outside the build folder.
#
# What it guards against: the build folder is trusted (whoever can write it
# decides what is installed anyway), and nobody else changes the prefix while
# an install or uninstall of it runs, as package managers assume. Within
# that, the install and uninstall never remove, replace or write through
# anything the install did not lay.
#
# The install lays exactly where it is asked to: the prefix as given on the
# command line, byte for byte (CMake trims white space and slashes at its end
# before the install's rules see it), after DESTDIR, taken as the kernel
# resolves it. It lays its folders itself, 0755 whatever the umask, and each
# file under a temporary name beside its place, renamed into place once whole
# (and the program stripped), so that an install that fails leaves the file
# there before as it was; it then removes the folders it made. It keeps a
# record of what it lays under each destination, written before anything is
# laid, so that uninstall.cmake can remove exactly that, also after an install
# that stopped half-way. The record holds an identity of each folder on the
# way from the destination to each file, of each folder the install made and
# of each file it laid, that a reused inode number cannot fake: the device,
# the inode and the birth time (where the file system keeps one), and for a
# file its size and SHA-256 too. The installs and uninstalls of one build take
# turns, by a lock in its folder of records taken before anything else.
# CPack's installs into its own staging folders are not recorded: CPack runs
# the install's rules in its own process, not as a script of cmake's.
#
# A path may hold any byte but NUL. In a CMake list `;` separates and
# brackets group, and a glob takes `[*?` as patterns, so no path is ever kept
# in a list or globbed: the record holds each path in hexadecimal, one to a
# line, and paths are handled one at a time, in variables of their own.
cmake_policy(VERSION 3.25)

foreach(command mkdir rmdir rm stat sha256sum touch)
    string(TOUPPER "DIGIT_SPLITTER_${command}" variable)
    find_program(${variable} ${command} NO_CACHE)
    if(NOT ${variable})
        message(FATAL_ERROR "digit-splitter: ${command} not found; install the Debian package "
            "coreutils")
    endif()
endforeach()
# The system's reasons, in the words the checks below know them by.
set(ENV{LC_ALL} C)

# A file is laid under its name with this and a random part after it until
# it is whole: two installs at once, from two builds, lay under two names.
set(DIGIT_SPLITTER_TEMPORARY_SUFFIX ".digit-splitter-new.")
# The longest path the system takes, with the NUL that ends it (PATH_MAX).
set(DIGIT_SPLITTER_PATH_MAX 4096)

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

# The prefix an install run by cmake (`cmake --install`, `make install`,
# `cmake -P cmake_install.cmake`) was given, byte for byte: the value of the
# last -DCMAKE_INSTALL_PREFIX before the script, which CMake itself trims, or
# else `configured`, the build's.
function(asked_prefix configured result)
    set(prefix "${configured}")
    set(at 1)
    while(at LESS CMAKE_ARGC)
        set(argument "${CMAKE_ARGV${at}}")
        if(argument STREQUAL "-P")
            break()
        elseif(argument STREQUAL "-D")
            math(EXPR at "${at} + 1")
            set(argument "-D${CMAKE_ARGV${at}}")
        endif()
        if(argument MATCHES "^-DCMAKE_INSTALL_PREFIX(:[^=]*)?=")
            string(LENGTH "${CMAKE_MATCH_0}" length)
            string(SUBSTRING "${argument}" ${length} -1 prefix)
        endif()
        math(EXPR at "${at} + 1")
    endwhile()
    set(${result} "${prefix}" PARENT_SCOPE)
endfunction()

# The absolute destination of an install to `prefix`, as the kernel takes it:
# DESTDIR before the prefix, and a relative path taken from the folder the
# command runs in. With DESTDIR, a relative prefix names no place, and is
# refused, as CMake's own install of a file refuses it.
function(install_destination prefix result)
    if(NOT "$ENV{DESTDIR}" STREQUAL "" AND NOT prefix MATCHES "^/")
        message(FATAL_ERROR "digit-splitter: the prefix \"${prefix}\" is relative, which "
            "with DESTDIR (\"$ENV{DESTDIR}\") names no place: give an absolute prefix; "
            "nothing was done")
    endif()
    physical_path("/" "${CMAKE_CURRENT_SOURCE_DIR}" here)
    physical_path("${here}" "$ENV{DESTDIR}${prefix}" destination)
    set(${result} "${destination}" PARENT_SCOPE)
endfunction()

# The record of the installs to `destination`, in the folder `records`.
function(install_record destination records result)
    string(MD5 key "${destination}")
    set(${result} "${records}/${key}.txt" PARENT_SCOPE)
endfunction()

# An identity, as the record holds it: device:inode:birth time, the birth
# time 0.000000000 where the file system keeps none.
set(DIGIT_SPLITTER_IDENTITY "[0-9]+:[0-9]+:[0-9]+\\.[0-9]+")

# The lines of the record `record`, or none where there is none.
function(read_record record result)
    set(lines "")
    if(EXISTS "${record}")
        set(identity "${DIGIT_SPLITTER_IDENTITY}")
        file(STRINGS "${record}" lines REGEX "^((file|temporary|dir) [0-9a-f]+|folder [0-9a-f]+ \
${identity}|laid [0-9a-f]+ ${identity} [0-9]+ [0-9a-f]+)$")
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

# The identity of `path` itself, a symlink not followed, or nothing, with
# `result`_TYPE its type ("directory", "regular file", "symbolic link", ...)
# and `result`_SIZE its size; else `result`_ERROR the system's reason, and
# `result`_MISSING TRUE where there is nothing by that path.
function(path_identity path result)
    execute_process(COMMAND "${DIGIT_SPLITTER_STAT}" "--printf=%F\\n%d:%i:%.9W\\n%s\\n" -- "${path}"
        OUTPUT_VARIABLE identity RESULT_VARIABLE failed
        ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
    set(${result}_MISSING FALSE PARENT_SCOPE)
    if(failed OR NOT identity MATCHES "^([^\n]+)\n(${DIGIT_SPLITTER_IDENTITY})\n([0-9]+)\n$")
        if(error STREQUAL "")
            set(error "stat could not read \"${path}\"")
        elseif(error MATCHES "(No such file or directory|Not a directory)$")
            set(${result}_MISSING TRUE PARENT_SCOPE)
        endif()
        set(${result} "" PARENT_SCOPE)
        set(${result}_ERROR "${error}" PARENT_SCOPE)
    else()
        set(${result} "${CMAKE_MATCH_2}" PARENT_SCOPE)
        set(${result}_TYPE "${CMAKE_MATCH_1}" PARENT_SCOPE)
        set(${result}_SIZE "${CMAKE_MATCH_3}" PARENT_SCOPE)
    endif()
endfunction()

# Refuses to install to `destination` for `path` holding a backslash, or
# longer than the system takes, before anything is laid.
function(refuse_path destination path)
    string(FIND "${path}" "\\" backslash)
    string(LENGTH "${path}" length)
    if(NOT backslash EQUAL -1)
        message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": CMake's "
            "install takes the character \\ in a path for /; nothing was installed")
    elseif(NOT length LESS DIGIT_SPLITTER_PATH_MAX)
        message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": the path "
            "\"${path}\" is ${length} bytes long: File name too long; nothing was installed")
    endif()
endfunction()

# Waits for any other install or uninstall of this build, whose records are
# in the folder `records`, to end, for a minute at most; holds the lock until
# this one ends, however it ends.
function(lock_records records)
    # file(LOCK) names no reason where it cannot make or open its file, so
    # that is tried first, as the system says why.
    execute_process(COMMAND "${DIGIT_SPLITTER_MKDIR}" -p -- "${records}"
        RESULT_VARIABLE failed ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
        execute_process(COMMAND "${DIGIT_SPLITTER_TOUCH}" -- "${records}/cmake.lock"
            RESULT_VARIABLE failed ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
    endif()
    if(NOT failed)
        file(LOCK "${records}" DIRECTORY GUARD PROCESS TIMEOUT 60 RESULT_VARIABLE error)
    endif()
    if(error)
        message(FATAL_ERROR "digit-splitter: cannot lock ${records}/cmake.lock, which keeps "
            "this build's installs and uninstalls from running at once: ${error}; nothing "
            "was done")
    endif()
endfunction()

# Writes the lines after `record` to it, whole or not at all.
function(write_record record)
    set(lines ${ARGN})
    list(REMOVE_DUPLICATES lines)
    list(JOIN lines "\n" text)
    file(WRITE "${record}.new" "${text}\n")
    file(RENAME "${record}.new" "${record}")
endfunction()

# The install's record, kept whole in the global property of that name while
# the install runs, and written out on each change.
function(add_entries)
    get_property(entries GLOBAL PROPERTY digit_splitter_entries)
    list(APPEND entries ${ARGN})
    set_property(GLOBAL PROPERTY digit_splitter_entries "${entries}")
endfunction()
function(remove_entries pattern)
    get_property(entries GLOBAL PROPERTY digit_splitter_entries)
    list(FILTER entries EXCLUDE REGEX "${pattern}")
    set_property(GLOBAL PROPERTY digit_splitter_entries "${entries}")
endfunction()
function(save_entries)
    get_property(record GLOBAL PROPERTY digit_splitter_record)
    if(NOT record STREQUAL "")
        get_property(entries GLOBAL PROPERTY digit_splitter_entries)
        write_record("${record}" ${entries})
    endif()
endfunction()

# Records the identity of the folder `hex` spells, as it is now.
function(record_folder hex)
    decode_path("${hex}" folder)
    path_identity("${folder}" identity)
    if(identity STREQUAL "")
        abandon_install("${identity_ERROR}")
    endif()
    add_entries("folder ${hex} ${identity}")
endfunction()

# Ends an install that cannot go on, for the system's reason `reason`: the
# folders it made are removed again, innermost first, those emptied and their
# lines in the record with them.
function(abandon_install reason)
    get_property(made GLOBAL PROPERTY digit_splitter_made)
    list(REVERSE made)
    foreach(hex IN LISTS made)
        decode_path("${hex}" dir)
        execute_process(COMMAND "${DIGIT_SPLITTER_RMDIR}" -- "${dir}"
            RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
        if(NOT kept)
            remove_entries("^(dir|folder) ${hex}( |$)")
        endif()
    endforeach()
    save_entries()
    get_property(destination GLOBAL PROPERTY digit_splitter_destination)
    message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": ${reason}")
endfunction()

# The first of the install's rules. `files` are the files the rules after it
# lay, relative to the prefix, and `sources` the build's files they are laid
# from; `records` is the build's folder of records and `configured` the
# build's prefix. Takes the lock, refuses a build that has not made all of
# `sources` and a destination the install cannot serve, before anything is
# laid, records the files, the folders missing on the way to them and the
# identity of each folder on the way from the destination to a file, then
# lays the missing folders, outermost first, recording each. Removes what an
# earlier install, killed, left half-laid beside these files. Sets the place
# of each file for lay().
function(begin_install files sources records configured)
    lock_records("${records}")
    foreach(source IN LISTS sources)
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "digit-splitter: \"${source}\" has not been built: build "
                "everything first (cmake --build with no --target); nothing was installed")
        endif()
    endforeach()
    set(recorded NO)
    set(prefix "${CMAKE_INSTALL_PREFIX}")
    if(DEFINED CMAKE_SCRIPT_MODE_FILE)
        set(recorded YES)
        asked_prefix("${configured}" prefix)
    endif()
    set(given "$ENV{DESTDIR}${prefix}")
    refuse_path("${given}" "${given}")
    install_destination("${prefix}" destination)
    refuse_path("${destination}" "${destination}")
    set_property(GLOBAL PROPERTY digit_splitter_destination "${destination}")
    set_property(GLOBAL PROPERTY digit_splitter_made "")
    set_property(GLOBAL PROPERTY digit_splitter_record "")
    set_property(GLOBAL PROPERTY digit_splitter_entries "")

    set(file_entries "")
    set(dirs "") # hexadecimal, each after the folder it is in
    string(HEX "${destination}" folders) # hexadecimal, each on the way to a file
    foreach(file IN LISTS files)
        get_filename_component(dir "${file}" DIRECTORY)
        get_filename_component(name "${file}" NAME)
        physical_path("${destination}" "${dir}" dir)
        list(APPEND folders ${dir_FOLDERS})
        set(path "${dir}/${name}")
        string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef random)
        set(temporary "${path}${DIGIT_SPLITTER_TEMPORARY_SUFFIX}${random}")
        refuse_path("${destination}" "${temporary}")
        if(IS_DIRECTORY "${path}")
            message(FATAL_ERROR "digit-splitter: cannot install to \"${destination}\": "
                "\"${path}\" is a folder; nothing was installed")
        endif()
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

    if(recorded)
        install_record("${destination}" "${records}" record)
        set_property(GLOBAL PROPERTY digit_splitter_record "${record}")
        # Merged with the record of an earlier install to the same
        # destination: what it laid and made stays recorded, but for the
        # temporary files that are gone and the folders it made that are
        # another folder now; the identity of each folder on the way as it is
        # now, in place of what an earlier install found. Each folder the
        # install lays is recorded as soon as it is made.
        read_record("${record}" earlier)
        foreach(line IN LISTS earlier)
            if(line MATCHES "^folder ([0-9a-f]+) (.*)$")
                set(earlier_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
            endif()
        endforeach()
        add_entries(${file_entries})
        foreach(hex IN LISTS dirs)
            add_entries("dir ${hex}")
        endforeach()
        foreach(line IN LISTS earlier)
            if(line MATCHES "^folder ([0-9a-f]+) ")
                if(CMAKE_MATCH_1 IN_LIST folders)
                    continue()
                endif()
            elseif(line MATCHES "^dir ([0-9a-f]+)$")
                set(hex "${CMAKE_MATCH_1}")
                decode_path("${hex}" dir)
                path_identity("${dir}" identity)
                if(DEFINED earlier_${hex} AND NOT identity STREQUAL ""
                   AND NOT identity STREQUAL earlier_${hex})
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
            add_entries("${line}")
        endforeach()
        foreach(hex IN LISTS folders)
            if(NOT hex IN_LIST dirs)
                record_folder("${hex}")
            endif()
        endforeach()
        save_entries()
    endif()

    # With -p, a folder that another install made meanwhile is no failure.
    foreach(hex IN LISTS dirs)
        decode_path("${hex}" dir)
        execute_process(COMMAND "${DIGIT_SPLITTER_MKDIR}" -p -m 0755 -- "${dir}"
            RESULT_VARIABLE failed ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
        if(failed)
            abandon_install("${error}")
        endif()
        set_property(GLOBAL APPEND PROPERTY digit_splitter_made "${hex}")
        if(recorded)
            record_folder("${hex}")
            save_entries()
        endif()
    endforeach()
endfunction()

# Lays the file `source` as `file` (relative to the prefix), a program (with
# `kind` PROGRAMS, stripped by `strip`, if any, when the install is asked to
# strip; a Windows program's link strips it) or a plain file (FILES), under a
# temporary name renamed into place once whole. Its identity is recorded
# before the rename, so that the uninstall knows it wherever the install
# stops.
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
    string(HEX "${path}" hex)
    if(NOT failed)
        file(CHMOD "${temporary}" PERMISSIONS ${permissions})
        path_identity("${temporary}" identity)
        set(failed "${identity_ERROR}")
    endif()
    if(NOT failed)
        file(SHA256 "${temporary}" sha256)
        set(laid "laid ${hex} ${identity} ${identity_SIZE} ${sha256}")
        add_entries("${laid}")
        save_entries()
        file(RENAME "${temporary}" "${path}" RESULT failed)
    endif()
    if(failed)
        file(REMOVE "${temporary}")
        abandon_install("could not install \"${path}\": ${failed}; the file there before, if "
            "any, is as it was")
    endif()
    # What was there before is gone, and so is what the record knew of it.
    remove_entries("^laid ${hex} ")
    add_entries("${laid}")
    save_entries()
    if(DEFINED CMAKE_INSTALL_MANIFEST_FILES AND NOT CMAKE_INSTALL_MANIFEST_FILES STREQUAL "")
        string(APPEND CMAKE_INSTALL_MANIFEST_FILES ";")
    endif()
    string(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The last of the install's rules: checks that the install laid the `files`
# that begin_install recorded and nothing else. The manifest is compared as
# one string, since a `;` in the prefix would split it as a list.
function(end_install files)
    set(expected "")
    set(separator "")
    foreach(file IN LISTS files)
        string(APPEND expected "${separator}${digit_splitter_path_${file}}")
        set(separator ";")
    endforeach()
    if(NOT "${CMAKE_INSTALL_MANIFEST_FILES}" STREQUAL "${expected}")
        message(FATAL_ERROR "digit-splitter: the install laid files it had not recorded: "
            "install each file with install_laid()")
    endif()
endfunction()
