# Run by CPack first: the packages' files are installed under /usr, and the pkg-config file and
# the loader's folder were made for the configured prefix, so the two must agree.
if(NOT CPACK_BITLOOM_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(FATAL_ERROR "The Debian packages install under ${CPACK_PACKAGING_INSTALL_PREFIX}, but "
        "the build was configured for ${CPACK_BITLOOM_INSTALL_PREFIX}: configure it with "
        "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
