# The Debian packages, made in a build folder configured with the prefix /usr by: cpack -G DEB
# One package for each install component: the programs (every rule without a component, the
# command-line tool included when it is built), and where the library is built, the shared
# library, its development files and the GdkPixbuf loader.
set(CPACK_PACKAGE_NAME bitloom)
set(CPACK_PACKAGE_VENDOR "Bitloom developers")
set(CPACK_PACKAGE_CONTACT "Bitloom developers <dev@bitloom.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE bitloom)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's own revision of the release: Debian's version is RELEASE-REVISION ("1.0-1").
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(BitloomDebianVersion ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
# The libraries the programs link, with their versions, as dpkg-shlibdeps finds them; the
# loader's libbitloom is found in the build tree and named below, as it is not installed yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
# Each description's first line is its summary: CPack would put one summary before them all.
# The programs' description serves too where the build makes no library, and so one package.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME bitloom)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "small picture converter between BMP and XPM files\n\
Bitloom shows one picture in a small window and converts it between Windows\n\
bitmap files (BMP) and X PixMap version 3 text files (XPM). It reads BMP files\n\
of every common depth, writes 24-bit BMP files, reads and writes XPM files with\n\
a progress window and Cancel, and exchanges pictures with other programs\n\
through the clipboard. Its command-line converter, bitloom, also reads and\n\
writes PNG files, and makes the thumbnails that file managers show of BMP\n\
and XPM files.")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})

# The shared library, as Debian packages one: named after its soname, with a shlibs and a
# symbols file so that the packages built on it depend on a version that has what they use,
# one copy for each architecture, and the library cache made again by dpkg's ldconfig trigger.
if(TARGET bitloom_library)
    get_target_property(BitloomSoversion bitloom_library SOVERSION)
else()
    set(BitloomSoversion 1)
endif()
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libbitloom${BitloomSoversion})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "BMP, PNG and XPM pictures read into RGBA rows and written back\n\
libbitloom reads Windows bitmap files (BMP) of every common depth, PNG files\n\
and X PixMap version 3 text files (XPM) from memory into 8-bit RGBA rows, and\n\
writes such rows as BMP, PNG and XPM files, with Bitloom's rules and limits.\n\
Its readers refuse damaged and oversized files with a message that names the\n\
reason. It needs neither X11 nor Qt.\n\
.\n\
This package holds the shared library.")
# The shlibs file, read where the symbols file is not (udebs); like it, it asks for the first
# version, which has every function.
set(BitloomShlibs ${PROJECT_BINARY_DIR}/debian/library/shlibs)
file(WRITE ${BitloomShlibs}
    "libbitloom ${BitloomSoversion} ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
set(BitloomTriggers ${PROJECT_BINARY_DIR}/debian/library/triggers)
file(WRITE ${BitloomTriggers} "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/symbols ${BitloomShlibs} ${BitloomTriggers})
# What CPack cannot write itself is mended in the made package: see DebianControl.cmake.
set(CPACK_BITLOOM_SHARED_LIBRARY_PACKAGES ${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME})

set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_NAME libbitloom-dev)
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRARY_DEV_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} (= ${BitloomDebianVersion})")
set(CPACK_DEBIAN_LIBRARY_DEV_DESCRIPTION
    "BMP, PNG and XPM pictures read into RGBA rows - development files\n\
libbitloom reads Windows bitmap files (BMP) of every common depth, PNG files\n\
and X PixMap version 3 text files (XPM) from memory into 8-bit RGBA rows, and\n\
writes such rows as BMP, PNG and XPM files, with Bitloom's rules and limits.\n\
.\n\
This package holds the C header, the pkg-config file and the link to the\n\
library that programs are built with.")

# The loader, named as Debian names the GdkPixbuf loaders of other projects. GdkPixbuf's
# package makes its loader cache again whenever a package adds or removes a file in its
# loader folder (a dpkg trigger), so this package needs no script of its own.
set(CPACK_DEBIAN_PIXBUF_LOADER_PACKAGE_NAME bitloom-gdk-pixbuf)
# Its dependency on the library is the one the symbols file gives.
set(CPACK_DEBIAN_PIXBUF_LOADER_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_LIBRARY_PACKAGE_NAME} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PIXBUF_LOADER_DESCRIPTION
    "BMP and XPM pictures for GdkPixbuf programs, through libbitloom\n\
A GdkPixbuf loader module that reads Windows bitmap files (BMP) and X PixMap\n\
version 3 text files (XPM) with libbitloom, whole or in pieces, so that GTK\n\
programs show such pictures and icons. Every file it refuses gives an error\n\
that names the reason.")

# Manual pages are installed compressed on Debian, programs stripped of the compiler's notes;
# each package brings its copyright file and changelog, and its notes to lintian.
set(CPACK_BITLOOM_STRIP ${CMAKE_STRIP})
set(CPACK_BITLOOM_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides)
set(CPACK_BITLOOM_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
set(CPACK_BITLOOM_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
set(CPACK_BITLOOM_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackagePrefix.cmake
    ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake
    ${CMAKE_CURRENT_LIST_DIR}/StripBinaries.cmake ${CMAKE_CURRENT_LIST_DIR}/PackageDocs.cmake
    ${CMAKE_CURRENT_LIST_DIR}/LintianOverrides.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianControl.cmake)

# The licence and Debian's changelog, where Debian keeps them for each package
# (/usr/share/doc/bitloom); an install of one's own gets them in the same place under its prefix.
# The other packages get their copies from PackageDocs.cmake.
set(BitloomDocDir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(BitloomChangelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
# A new version needs its own changelog entry, or the package would describe an older one.
file(STRINGS ${BitloomChangelog} BitloomChangelogTop LIMIT_COUNT 1)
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
include(CPack)
