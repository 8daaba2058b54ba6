# Included by the scripts CPack runs on the staged files: BitloomPackageFolders becomes a list of
# the packages' staging folders (each holding the tree under the prefix), and
# BitloomPackage_<folder> the name of the package made of each.
set(BitloomPackageFolders)
if(CPACK_COMPONENTS_ALL)
    # One folder for each install component, named after it.
    foreach(Component IN LISTS CPACK_COMPONENTS_ALL)
        set(Folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${Component}")
        string(TOUPPER "${Component}" Upper)
        if(CPACK_DEBIAN_${Upper}_PACKAGE_NAME)
            set("BitloomPackage_${Folder}" "${CPACK_DEBIAN_${Upper}_PACKAGE_NAME}")
        else()
            string(TOLOWER "${CPACK_PACKAGE_NAME}-${Component}" "BitloomPackage_${Folder}")
        endif()
        list(APPEND BitloomPackageFolders "${Folder}")
    endforeach()
else()
    # A single component makes a single package of the whole staging folder.
    set(Folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
    set("BitloomPackage_${Folder}" "${CPACK_PACKAGE_NAME}")
    list(APPEND BitloomPackageFolders "${Folder}")
endif()
