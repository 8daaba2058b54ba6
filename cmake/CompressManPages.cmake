# Run by CPack on the files staged for a package: every manual page is compressed, as Debian
# installs them, without a time stamp so that the same sources give the same package.
file(GLOB_RECURSE Pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(Page IN LISTS Pages)
    execute_process(COMMAND gzip -9 -n -f "${Page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
