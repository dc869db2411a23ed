# What the Windows programs are made of besides the code: their resources
# (version, icon, manifest; cmake/windows).

set(GHOSTRAIL_WINDOWS_FILES ${PROJECT_SOURCE_DIR}/cmake/windows)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE GHOSTRAIL_COPYRIGHT_LINE REGEX "^Copyright " LIMIT_COUNT 1)

# Compiles the version information, the icon and the manifest into the target's
# program, described in Explorer's properties by the description given.
function(ghostrail_add_windows_resources target description)
    set(GHOSTRAIL_RC_FOLDER ${GHOSTRAIL_WINDOWS_FILES})
    set(GHOSTRAIL_RC_NAME ${target})
    set(GHOSTRAIL_RC_DESCRIPTION "${description}")
    set(GHOSTRAIL_RC_COPYRIGHT "${GHOSTRAIL_COPYRIGHT_LINE}")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    configure_file(${GHOSTRAIL_WINDOWS_FILES}/program.rc.in ${script} @ONLY)
    set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS
        "${GHOSTRAIL_WINDOWS_FILES}/ghostrail.ico;${GHOSTRAIL_WINDOWS_FILES}/ghostrail.manifest")
    target_sources(${target} PRIVATE ${script})
    # The manifest comes with the resources; MSVC's linker would add a second one.
    if(MSVC)
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()
