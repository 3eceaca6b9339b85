# Read by cpack before it packs anything. CPack finds the files to pack by a
# pattern that holds the build folder's path, so where that path holds a [,
# a * or a ? it finds none and makes a package without them; such a build
# refuses to pack, naming the character, rather than make one.
if(CPACK_PACKAGE_DIRECTORY MATCHES "[[*?]")
    message(FATAL_ERROR "digit-splitter: the path of the build folder holds a "
        "\"${CMAKE_MATCH_0}\", with which CPack packs no files: ${CPACK_PACKAGE_DIRECTORY}; "
        "configure a build folder elsewhere to pack")
endif()
