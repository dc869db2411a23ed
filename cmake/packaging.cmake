# Packages built with cpack: the ZIP on Windows, and the Debian one (cpack -G
# DEB) with its control fields, the copyright and changelog files Debian
# expects beside the documentation, and binaries stripped as Debian strips
# them. Included last, so that it covers everything installed.

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Ghostrail developers <ghostrail@localhost>" CACHE STRING
    "Maintainer field of the Debian package, \"Name <address>\"; set it to your own to publish the package")

if(NOT WIN32)
    # The licence in Debian's machine-readable copyright format: the text after
    # the copyright line, each line indented by a space, empty ones as a dot.
    file(READ LICENSE licence)
    if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]*)\n(.*)$")
        message(FATAL_ERROR "LICENSE has no copyright line")
    endif()
    set(GHOSTRAIL_COPYRIGHT "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" text)
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(GHOSTRAIL_LICENSE_TEXT " ${text}")
    configure_file(cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)

    configure_file(cmake/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
    ghostrail_gzip(${CMAKE_BINARY_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
    install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})

    # Debian's strip also drops the compiler's notes (.comment and .note).
    string(CONFIGURE [[
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
                set(file "$ENV{DESTDIR}${installed}")
                file(READ "${file}" magic LIMIT 4 HEX)
                if(magic STREQUAL "7f454c46")
                    execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note
                                    "${file}" COMMAND_ERROR_IS_FATAL ANY)
                endif()
            endforeach()
        endif()
    ]] strip_notes @ONLY)
    install(CODE "${strip_notes}")
endif()

set(CPACK_PACKAGE_NAME ghostrail)
set(CPACK_PACKAGE_VENDOR "The Ghostrail developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen demo of sample-and-hold motion blur")
set(CPACK_PACKAGE_DESCRIPTION
    "Ghostrail moves a white vertical bar across a black screen a fixed number of
pixels per displayed frame, with vertical sync where the driver offers it, to
show the motion blur of sample-and-hold displays. Keys change the step, a
frame-rate reduction factor, the bar width, a second bar and its distance,
and a centre crosshair. The screen mode is read from README.txt in the
working directory.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_tools.cmake)
set(CPACK_STRIP_FILES ON)
include(CPack)
