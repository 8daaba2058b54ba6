# Run by CPack on the files staged for the Debian package: the package's notes to lintian,
# which only the package needs, so an install of one's own goes without them.
set(Folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${Folder}")
file(COPY_FILE "${CPACK_BITLOOM_LINTIAN_OVERRIDES}" "${Folder}/${CPACK_PACKAGE_NAME}")
