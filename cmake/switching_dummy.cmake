# The dummy X driver built from Debian's source package with a mode switch
# that reaches its outputs (tests/xorg/dummy-switch-mode.patch), for the
# display tests and the display benchmark: the target switching_dummy, built
# when asked and kept in the cache (cmake/debian_source.cmake), and
# switching_dummy_DIR, the folder whose modules/drivers holds it.
ghostrail_source_piece(switching_dummy FROM xserver-xorg-video-dummy NEEDS BUILD_PACKAGES,SWITCHING_DUMMY_PACKAGES
    KIND switching-dummy VERSIONS_OF xserver-xorg-dev PATCH_FILE ${PROJECT_SOURCE_DIR}/tests/xorg/dummy-switch-mode.patch
    STEPS BUILD_IN_SOURCE TRUE
    CONFIGURE_COMMAND ./configure -q
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/modules/drivers
    COMMAND ${CMAKE_COMMAND} -E copy src/.libs/dummy_drv.so <INSTALL_DIR>/modules/drivers/)
