# Run by CPack on the files staged for the Debian packages: each package's notes to lintian,
# which only the packages need, so an install of one's own goes without them.
include("${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake")
foreach(Folder IN LISTS BitloomPackageFolders)
    set(Overrides "${Folder}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
    file(MAKE_DIRECTORY "${Overrides}")
    file(COPY_FILE "${CPACK_BITLOOM_LINTIAN_OVERRIDES}" "${Overrides}/${BitloomPackage_${Folder}}")
endforeach()
