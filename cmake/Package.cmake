# The Debian package, made in a build folder by: cpack -G DEB
# It holds whatever the install rules put under the prefix, the command-line tool included
# when it is built.
set(CPACK_PACKAGE_NAME bitloom)
set(CPACK_PACKAGE_VENDOR "Bitloom developers")
set(CPACK_PACKAGE_CONTACT "Bitloom developers <dev@bitloom.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small picture converter between BMP and XPM files")
set(CPACK_PACKAGE_DESCRIPTION
    "Bitloom shows one picture in a small window and converts it between Windows\n\
bitmap files (BMP) and X PixMap version 3 text files (XPM). It reads BMP files\n\
of every common depth, writes 24-bit BMP files, reads and writes XPM files with\n\
a progress window and Cancel, and exchanges pictures with other programs\n\
through the clipboard. Its command-line converter, bitloom, also reads and\n\
writes PNG files, and makes the thumbnails that file managers show of BMP\n\
and XPM files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Manual pages are installed compressed on Debian.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)
include(CPack)
