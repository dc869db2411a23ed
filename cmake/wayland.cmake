# The Wayland client library, for reading the outputs' scales on XWayland, and
# the xdg-output protocol's client code, which wayland-scanner writes at build
# time from wayland-protocols' description of it (Debian: libwayland-dev,
# wayland-protocols). The X11 build only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(GHOSTRAIL_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
set(GHOSTRAIL_XDG_OUTPUT_XML ${GHOSTRAIL_WAYLAND_PROTOCOLS}/unstable/xdg-output/xdg-output-unstable-v1.xml)
if(NOT EXISTS "${GHOSTRAIL_XDG_OUTPUT_XML}")
    message(FATAL_ERROR "no xdg-output-unstable-v1.xml from wayland-protocols (Debian: wayland-protocols)")
endif()
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
# The generated code is C.
enable_language(C)

# Adds the client header and code of the protocol described in XML (NAME.xml)
# to the target, as NAME-client-protocol.h in the build folder.
function(ghostrail_add_wayland_protocol target xml)
    get_filename_component(name ${xml} NAME_WE)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
    set(header ${folder}/${name}-client-protocol.h)
    set(code ${folder}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                       COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
                       DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                       COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
                       DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
    target_include_directories(${target} PRIVATE ${folder})
endfunction()
