# Included by the install script before anything is installed. It lays the
# install's folders itself, 0755 whatever the umask, strips the program, and
# keeps a record of the files and folders an install laid under each
# destination, so that uninstall.cmake can remove exactly those. CPack's
# installs into its own staging folders are not recorded.

# A relative prefix is taken from the folder the install runs in, as the
# install itself takes it.
get_filename_component(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# Lays every missing folder on the way to each of `install_dirs` (relative to
# the destination), and keeps `install_dirs`, the folders it laid and the
# place of the record for the calls below.
function(lay_install_dirs install_dirs records)
    set(laid "")
    foreach(dir IN LISTS install_dirs)
        set(path "")
        string(REPLACE "/" ";" parts "${destination}/${dir}")
        foreach(part IN LISTS parts)
            if(part STREQUAL "")
                continue()
            endif()
            string(APPEND path "/${part}")
            if(NOT IS_DIRECTORY "${path}")
                file(MAKE_DIRECTORY "${path}")
                file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
                list(APPEND laid "${path}")
            endif()
        endforeach()
    endforeach()
    string(MD5 key "${destination}")
    set(install_dirs "${install_dirs}" PARENT_SCOPE)
    set(laid_dirs "${laid}" PARENT_SCOPE)
    set(record "${records}/${key}.txt" PARENT_SCOPE)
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

# Writes the record of this install, merged with an earlier one to the same
# destination, whose folders this install found already laid.
function(write_install_record)
    set(entries "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        get_filename_component(file "$ENV{DESTDIR}${file}" ABSOLUTE)
        get_filename_component(dir "${file}" DIRECTORY)
        set(known FALSE)
        foreach(install_dir IN LISTS install_dirs)
            if(dir STREQUAL "${destination}/${install_dir}")
                set(known TRUE)
            endif()
        endforeach()
        if(NOT known)
            message(FATAL_ERROR "digit-splitter: ${file} is installed outside the folders the "
                "install lays; add its folder to DIGIT_SPLITTER_INSTALL_DIRS")
        endif()
        list(APPEND entries "file ${file}")
    endforeach()
    if(destination MATCHES "/_CPack_Packages/")
        return()
    endif()
    foreach(dir IN LISTS laid_dirs)
        list(APPEND entries "dir ${dir}")
    endforeach()
    if(EXISTS "${record}")
        file(STRINGS "${record}" earlier REGEX "^(file|dir) ")
        list(APPEND entries ${earlier})
    endif()
    list(REMOVE_DUPLICATES entries)
    list(JOIN entries "\n" lines)
    file(WRITE "${record}" "destination ${destination}\n${lines}\n")
endfunction()
