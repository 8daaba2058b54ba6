# Where the installed program puts itself: the usual places under the prefix, so that the
# desktop finds its menu entry, icon and manual page (/usr, /usr/local, ~/.local alike); and
# the Debian package made of them.
include(GNUInstallDirs)

if(BITLOOM_WITH_WINDOW)
    install(TARGETS Bitloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/doc/man/Bitloom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    add_subdirectory(desktop)
    # An install of one's own has no package manager to tell the desktop which file types the
    # entry opens ("Open With"); a package's files are staged under DESTDIR and left alone.
    install(CODE "
        find_program(BitloomUpdateDesktopDatabase update-desktop-database)
        if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND BitloomUpdateDesktopDatabase)
            execute_process(COMMAND \${BitloomUpdateDesktopDatabase} -q
                \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
        endif()")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
