# Where the installed program puts itself: the usual places under the prefix, so that the
# desktop finds its menu entry, icon and manual page (/usr, /usr/local, ~/.local alike).
include(GNUInstallDirs)

if(BITLOOM_WITH_WINDOW)
    install(TARGETS Bitloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/doc/man/Bitloom.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    add_subdirectory(desktop)
endif()
