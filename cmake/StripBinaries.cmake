# Run by CPack on the files staged for a package, after its own strip: the programs lose the
# compiler's notes (.comment, .note) as well, as Debian's own packages do.
if(NOT CPACK_BITLOOM_STRIP)
    return()
endif()
file(GLOB_RECURSE Files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(File IN LISTS Files)
    if(IS_SYMLINK "${File}")
        continue()
    endif()
    file(READ "${File}" Magic LIMIT 4 HEX)
    if(Magic STREQUAL "7f454c46")
        execute_process(COMMAND "${CPACK_BITLOOM_STRIP}" --remove-section=.comment
            --remove-section=.note "${File}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
