# Pieces built from Debian's source packages, for the tests (the switching
# dummy X driver) and the Windows program (freeglut): external projects whose
# download step is apt-get source through an apt configuration of the
# fetch's own (scripts/source_cache.sh), at the version of the binary package
# installed here. Each piece is built once and kept in GHOSTRAIL_CACHE_DIR
# for every build folder and every later run, in a folder named by a hash of
# everything it is made from; source_cache.sh checks the cache folder before
# anything is fetched, built or used from it.
include(ExternalProject)

# GHOSTRAIL_CACHE in the environment, when set, is the default.
if(DEFINED ENV{GHOSTRAIL_CACHE})
    get_filename_component(GHOSTRAIL_CACHE_DEFAULT "$ENV{GHOSTRAIL_CACHE}" ABSOLUTE)
else()
    set(GHOSTRAIL_CACHE_DEFAULT ${PROJECT_SOURCE_DIR}/build/cache)
endif()
set(GHOSTRAIL_CACHE_DIR ${GHOSTRAIL_CACHE_DEFAULT} CACHE PATH
    "Folder of the pieces built from Debian's source packages, shared by build folders")

set(GHOSTRAIL_SOURCE_CACHE ${CMAKE_COMMAND} -E env GHOSTRAIL_CACHE=${GHOSTRAIL_CACHE_DIR}
    bash ${PROJECT_SOURCE_DIR}/scripts/source_cache.sh)
# A package installed or upgraded configures the build again, and so gives
# the pieces made from it new keys.
if(EXISTS /var/lib/dpkg/status)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /var/lib/dpkg/status)
endif()

# ghostrail_source_piece(NAME FROM package NEEDS lists KIND kind [KEYED_BY file...]
#                        [VERSIONS_OF package...] [PATCH_FILE patch] STEPS <ExternalProject_Add's steps...>)
# Adds the target NAME, which builds the piece of the given KIND from the
# source package of the installed binary package FROM, with the packages of
# packages.sh's lists NEEDS (a comma-separated text), unless the cache holds
# it already, and sets NAME_DIR to its folder in the cache. The steps (those
# after the download and the patch) install the piece into <INSTALL_DIR>. Its key covers the source package's version,
# those of VERSIONS_OF, the contents of KEYED_BY and PATCH_FILE, the steps
# and this file.
function(ghostrail_source_piece name)
    cmake_parse_arguments(PARSE_ARGV 1 piece "" "FROM;NEEDS;KIND;PATCH_FILE" "KEYED_BY;VERSIONS_OF;STEPS")
    if(piece_UNPARSED_ARGUMENTS OR NOT piece_STEPS)
        message(FATAL_ERROR "ghostrail_source_piece(${name}): the external project's steps go after STEPS")
    endif()
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package}=\${source:Version}" ${piece_FROM}
                    OUTPUT_VARIABLE source RESULT_VARIABLE missing ERROR_QUIET)
    if(missing)
        # Told, with what to install, by whatever builds it.
        add_custom_target(${name} COMMAND ${GHOSTRAIL_SOURCE_CACHE} require ${piece_NEEDS} VERBATIM)
        set(${name}_DIR ${GHOSTRAIL_CACHE_DIR}/${piece_KIND}/missing PARENT_SCOPE)
        return()
    endif()
    set(inputs "${source}\n")
    foreach(package ${piece_VERSIONS_OF})
        execute_process(COMMAND dpkg-query -W "-f=\${Package}=\${Version}" ${package}
                        OUTPUT_VARIABLE version ERROR_QUIET)
        string(APPEND inputs "${version}\n")
    endforeach()
    foreach(file ${piece_KEYED_BY} ${piece_PATCH_FILE})
        file(SHA256 ${file} hash)
        get_filename_component(file_name ${file} NAME)
        string(APPEND inputs "${file_name} ${hash}\n")
    endforeach()
    file(SHA256 ${CMAKE_CURRENT_FUNCTION_LIST_FILE} recipe)
    string(SHA256 key "${inputs}${piece_STEPS}${recipe}")
    string(SUBSTRING ${key} 0 16 key)
    set(dir ${GHOSTRAIL_CACHE_DIR}/${piece_KIND}/${key})
    set(${name}_DIR ${dir} PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${piece_KEYED_BY} ${piece_PATCH_FILE})

    if(EXISTS ${dir}/inputs)
        # Gone from the cache, it is built again once the build is configured again.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/inputs)
        add_custom_target(${name} COMMAND ${GHOSTRAIL_SOURCE_CACHE} check ${piece_KIND} ${key} VERBATIM)
        return()
    endif()
    set(prefix ${CMAKE_BINARY_DIR}/source-pieces/${piece_KIND}/${key})
    file(WRITE ${prefix}/inputs "${inputs}")
    if(piece_PATCH_FILE)
        set(patch PATCH_COMMAND patch -p1 -s -i ${piece_PATCH_FILE})
    endif()
    ExternalProject_Add(${name}
        PREFIX ${prefix}
        INSTALL_DIR ${prefix}/piece
        DOWNLOAD_COMMAND ${GHOSTRAIL_SOURCE_CACHE} fetch ${piece_NEEDS} ${source} <SOURCE_DIR>
        ${patch}
        ${piece_STEPS}
        EXCLUDE_FROM_ALL TRUE
        LOG_DOWNLOAD TRUE LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_INSTALL TRUE LOG_OUTPUT_ON_FAILURE TRUE)
    # Each time, so that a piece taken out of the cache since goes back.
    ExternalProject_Add_Step(${name} publish
        COMMAND ${GHOSTRAIL_SOURCE_CACHE} publish ${piece_KIND} ${key} <INSTALL_DIR> ${prefix}/inputs
        DEPENDEES install ALWAYS TRUE)
endfunction()
