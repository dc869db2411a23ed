# Manual pages and other documents, installed gzipped at the highest
# compression and without a timestamp, as Debian's packaging rules want them.

# Builds OUTPUT as the gzipped copy of SOURCE (both absolute paths) with the
# target that builds it.
function(ghostrail_gzip source output)
    find_program(GZIP_PROGRAM gzip)
    if(NOT GZIP_PROGRAM)
        message(FATAL_ERROR "gzip is needed to compress ${source}")
    endif()
    get_filename_component(plain ${output} NAME_WLE)
    get_filename_component(folder ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${plain}
        COMMAND ${GZIP_PROGRAM} -9nf ${folder}/${plain}
        DEPENDS ${source}
        VERBATIM)
    string(MAKE_C_IDENTIFIER "gzip_${plain}" target)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# Installs a manual page from the source tree, such as docs/ghostrail.1
# (relative to the current source folder, or absolute), in the section its
# file name ends in. The page's .TH line names its source as "ghostrail", so
# that it reads well in the source tree (man ./docs/ghostrail.1); the
# installed page has the project's version after it.
function(ghostrail_install_man_page page)
    get_filename_component(source ${page} ABSOLUTE)
    get_filename_component(name ${page} NAME)
    string(REGEX MATCH "[^.]+$" section ${name})
    file(READ ${source} text)
    string(REGEX REPLACE "(\n\\.TH [^\n]*\"ghostrail)\"" "\\1 ${PROJECT_VERSION}\"" versioned_text "\n${text}")
    if(versioned_text STREQUAL "\n${text}")
        message(FATAL_ERROR "${page}: no .TH line that names \"ghostrail\" as the page's source")
    endif()
    string(SUBSTRING "${versioned_text}" 1 -1 versioned_text)
    set(versioned ${CMAKE_CURRENT_BINARY_DIR}/man/versioned/${name})
    set(written "")
    if(EXISTS ${versioned})
        file(READ ${versioned} written)
    endif()
    if(NOT written STREQUAL versioned_text)
        file(WRITE ${versioned} "${versioned_text}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
    ghostrail_gzip(${versioned} ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
