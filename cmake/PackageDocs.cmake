# Run by CPack on the files staged for the Debian packages: every package brings the licence
# and the changelog in its own folder of /usr/share/doc, as Debian wants of each package; the
# programs' package has them from the install rules already.
include("${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake")
foreach(Folder IN LISTS BitloomPackageFolders)
    set(Docs "${Folder}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${BitloomPackage_${Folder}}")
    file(MAKE_DIRECTORY "${Docs}")
    file(COPY "${CPACK_BITLOOM_COPYRIGHT}" "${CPACK_BITLOOM_CHANGELOG}" DESTINATION "${Docs}")
endforeach()
