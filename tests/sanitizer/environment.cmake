# The environment of every test in a build with AddressSanitizer, set for
# ctest as it reads the tests, so that it is the same whether the tests run
# through the sanitize preset or by hand (ctest --test-dir build/sanitize -R ...),
# and whichever program a test adds.
#
# Mesa's software renderer is preloaded, so that it is still loaded at the leak
# check and lsan.supp can name it by its module; as it comes before the
# sanitizer's runtime in the list of libraries, ASan is told not to insist on
# coming first. The list of suppressions used would land on the demo's standard
# error, which the tests read as the demo's own.
find_file(GHOSTRAIL_MESA_SWRAST swrast_dri.so
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri /usr/lib64/dri /usr/lib/dri NO_DEFAULT_PATH)
if(NOT GHOSTRAIL_MESA_SWRAST)
    message(FATAL_ERROR "the sanitizer build preloads Mesa's swrast_dri.so in its tests, and there is none "
                        "(Debian: libgl1-mesa-dri)")
endif()
string(CONFIGURE [[
set(ENV{LD_PRELOAD} "@GHOSTRAIL_MESA_SWRAST@")
set(ENV{ASAN_OPTIONS} "detect_leaks=1:verify_asan_link_order=0")
set(ENV{LSAN_OPTIONS} "suppressions=@CMAKE_CURRENT_LIST_DIR@/lsan.supp:print_suppressions=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1")
]] environment @ONLY)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/sanitizer_environment.cmake "${environment}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/sanitizer_environment.cmake)
