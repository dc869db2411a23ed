# What the Windows programs and their ZIP are made of besides the code: the
# programs' resources (version, icon, manifest; cmake/windows), text files with
# Windows' line ends, and the documents as HTML pages that open with a double
# click.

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

# Writes OUTPUT as a copy of the text file SOURCE (absolute paths) with CR LF
# line ends, which every Windows program reads, and cmd needs in its scripts.
function(ghostrail_windows_text source output)
    file(READ ${source} text)
    string(REGEX REPLACE "\r?\n" "\r\n" text "${text}")
    file(WRITE ${output}.new "${text}")
    configure_file(${output}.new ${output} COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# README.md and the pages under docs/ as HTML pages, installed with the
# pictures they show: the links between the pages lead to the HTML versions.
function(ghostrail_install_windows_documents)
    find_program(PANDOC_PROGRAM pandoc)
    if(NOT PANDOC_PROGRAM)
        message(FATAL_ERROR "pandoc is needed to write the ZIP's README.html: install it "
                            "(Debian: apt-get install pandoc; Windows: the installer from pandoc.org)")
    endif()
    set(filter ${GHOSTRAIL_WINDOWS_FILES}/html-pages.lua)
    file(GLOB pages RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
    file(GLOB pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.png)
    set(documents ${CMAKE_BINARY_DIR}/documents)
    set(outputs)
    # The README, which opens with Debian's commands, starts here with the
    # Windows program's own.
    set(start ${GHOSTRAIL_WINDOWS_FILES}/readme-start.md)
    foreach(page README.md ${pages})
        string(REGEX REPLACE "\\.md$" ".html" html ${documents}/${page})
        get_filename_component(folder ${html} DIRECTORY)
        set(extra)
        if(page STREQUAL "README.md")
            set(extra --metadata windows-start=${start})
        endif()
        add_custom_command(OUTPUT ${html}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
            COMMAND ${PANDOC_PROGRAM} --from gfm --to html5 --standalone --eol=crlf --lua-filter ${filter}
                    ${extra} --output ${html} ${PROJECT_SOURCE_DIR}/${page}
            DEPENDS ${PROJECT_SOURCE_DIR}/${page} ${filter} ${start}
            VERBATIM)
        list(APPEND outputs ${html})
    endforeach()
    add_custom_target(windows_documents ALL DEPENDS ${outputs})
    install(FILES ${documents}/README.html DESTINATION .)
    list(REMOVE_ITEM outputs ${documents}/README.html)
    install(FILES ${outputs} ${pictures} DESTINATION docs)

    ghostrail_windows_text(${PROJECT_SOURCE_DIR}/LICENSE ${documents}/LICENSE.txt)
    install(FILES ${documents}/LICENSE.txt DESTINATION .)
endfunction()
