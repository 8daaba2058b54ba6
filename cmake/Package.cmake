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
# The package's own revision of the release: Debian's version is RELEASE-REVISION ("1.0-1").
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The libraries the programs link, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Manual pages are installed compressed on Debian, programs stripped of the compiler's notes;
# the package brings its notes to lintian.
set(CPACK_BITLOOM_STRIP ${CMAKE_STRIP})
set(CPACK_BITLOOM_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake
    ${CMAKE_CURRENT_LIST_DIR}/StripBinaries.cmake ${CMAKE_CURRENT_LIST_DIR}/LintianOverrides.cmake)
include(CPack)

# The licence and Debian's changelog, where Debian keeps them for each package
# (/usr/share/doc/bitloom); an install of one's own gets them in the same place under its prefix.
set(BitloomDocDir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(BitloomChangelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
# A new version needs its own changelog entry, or the package would describe an older one.
file(STRINGS ${BitloomChangelog} BitloomChangelogTop LIMIT_COUNT 1)
set(BitloomDebianVersion ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT BitloomChangelogTop MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\) "
    OR NOT CMAKE_MATCH_1 STREQUAL BitloomDebianVersion)
    message(FATAL_ERROR "The newest entry of ${BitloomChangelog} is not for version "
        "${BitloomDebianVersion}: ${BitloomChangelogTop}")
endif()
# Compressed as Debian compresses it, without name or time stamp, so that the same sources
# give the same package.
set(BitloomChangelogGz ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${BitloomChangelogGz}
    COMMAND ${CMAKE_COMMAND} -E copy ${BitloomChangelog} ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    DEPENDS ${BitloomChangelog}
    COMMENT "Compressing the Debian changelog")
add_custom_target(bitloom_changelog ALL DEPENDS ${BitloomChangelogGz})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${BitloomChangelogGz}
    DESTINATION ${BitloomDocDir})
