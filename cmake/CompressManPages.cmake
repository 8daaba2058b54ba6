# Run by CPack on the files staged for the packages: every manual page is compressed, as Debian
# installs them, without a time stamp so that the same sources give the same package.
include("${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake")
foreach(Folder IN LISTS BitloomPackageFolders)
    file(GLOB Pages "${Folder}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man[1-9]/*.[1-9]")
    foreach(Page IN LISTS Pages)
        execute_process(COMMAND gzip -9 -n -f "${Page}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endforeach()
