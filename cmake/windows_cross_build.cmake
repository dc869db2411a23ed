# The Windows program and its ZIP, built on Debian: freeglut from Debian's
# source package (the version of the installed freeglut3-dev), cross-compiled
# with MinGW-w64 as a static library once per checkout and kept in the cache
# (cmake/debian_source.cmake), then the windows-cross preset's build of this
# source tree in GHOSTRAIL_WINDOWS_FOLDER/ghostrail, linked statically against
# it, kept and rebuilt only where it changed, and packed by cpack as
# GHOSTRAIL_WINDOWS_ZIP. The target windows_program builds them, and only when
# asked (scripts/build-windows.sh, the Windows test).
set(GHOSTRAIL_WINDOWS_FOLDER ${CMAKE_BINARY_DIR}/windows CACHE PATH
    "Folder of the Windows program's build and its ZIP")
set(GHOSTRAIL_WINDOWS_CMAKE_ARGS "" CACHE STRING "More arguments for the Windows program's CMake, a list")
set(GHOSTRAIL_WINDOWS_ZIP ${GHOSTRAIL_WINDOWS_FOLDER}/ghostrail-${PROJECT_VERSION}-win64.zip)
set(toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)

# Without REPLACE_GLUT, freeglut installs no GL/glut.h on Windows.
ghostrail_source_piece(freeglut_win64 FROM freeglut3-dev NEEDS WINDOWS_BUILD_PACKAGES KIND freeglut-win64
    KEYED_BY ${toolchain} VERSIONS_OF g++-mingw-w64-x86-64
    STEPS CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
               -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_REPLACE_GLUT=ON -DFREEGLUT_BUILD_DEMOS=OFF)

# The tests of a build with them run the Windows-side tests under Wine.
set(arguments ${GHOSTRAIL_WINDOWS_CMAKE_ARGS})
if(BUILD_TESTING)
    list(APPEND arguments -DBUILD_TESTING=ON
         -DCMAKE_CROSSCOMPILING_EMULATOR=${PROJECT_SOURCE_DIR}/tests/windows/wine_emulator.sh)
endif()
# freeglut's folder is named each time, so that a build made against an
# earlier one takes the new one. Its build runs as many jobs at once as
# CMAKE_BUILD_PARALLEL_LEVEL in the environment says (the scripts set it).
ExternalProject_Add(windows_program
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${GHOSTRAIL_WINDOWS_FOLDER}/ghostrail
    PREFIX ${CMAKE_BINARY_DIR}/windows-program
    CONFIGURE_COMMAND ${CMAKE_COMMAND} --preset windows-cross -S <SOURCE_DIR> -B <BINARY_DIR>
        -DCMAKE_FIND_ROOT_PATH=${freeglut_win64_DIR} -DFreeGLUT_DIR=${freeglut_win64_DIR}/lib/cmake/FreeGLUT
        ${arguments}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ${CMAKE_COMMAND} -E rm -f ${GHOSTRAIL_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir <BINARY_DIR> cpack -G ZIP -B ${GHOSTRAIL_WINDOWS_FOLDER}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${GHOSTRAIL_WINDOWS_FOLDER}/_CPack_Packages
    DEPENDS freeglut_win64
    EXCLUDE_FROM_ALL TRUE
    LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_INSTALL TRUE LOG_OUTPUT_ON_FAILURE TRUE)
