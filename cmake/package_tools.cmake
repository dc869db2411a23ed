# Read by cpack before it makes a package. The Debian package's dependencies
# are computed from its binaries, which file picks out and dpkg-shlibdeps
# reads; without either cpack would stop with a message that names neither
# package, or make a package that depends on nothing.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(ghostrail_missing)
    foreach(tool_and_package IN ITEMS "dpkg-shlibdeps:dpkg-dev" "file:file")
        string(REPLACE ":" ";" pair ${tool_and_package})
        list(GET pair 0 tool)
        list(GET pair 1 package)
        # On PATH, where cpack looks first; not in the folders CMake adds.
        find_program(ghostrail_${package}_tool ${tool} NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
        if(NOT ghostrail_${package}_tool)
            list(APPEND ghostrail_missing ${package})
        endif()
    endforeach()
    if(ghostrail_missing)
        list(JOIN ghostrail_missing " " packages)
        # A leading space keeps the line whole.
        message(FATAL_ERROR " the Debian package's dependencies are computed with dpkg-shlibdeps and file: "
                            "apt-get install ${packages}")
    endif()
endif()
