# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): fortified libc calls, stack protector, format checks, full
# RELRO with immediate binding, and position-independent executables. Release
# builds only, so that the sanitizer and debug builds keep their own flags;
# ELF targets only, as RELRO and the fortified glibc calls have no meaning on
# Windows.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32 AND NOT APPLE)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)

    set(release "$<CONFIG:Release>")
    add_compile_definitions("$<${release}:_FORTIFY_SOURCE=2>")
    add_compile_options("$<${release}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
    add_link_options("$<${release}:LINKER:-z,relro;LINKER:-z,now>")
    unset(release)
endif()
