cmake_minimum_required(VERSION 3.25)
# The library installed into a scratch root (DESTDIR) from the build folder BUILD, as a package
# would hold it; a C program is built with what pkg-config says of it (PKG_CONFIG) and run.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(Root ${WORK}/root)
set(ENV{DESTDIR} ${Root})
foreach(Component library library_dev)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component ${Component}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
unset(ENV{DESTDIR})
file(GLOB_RECURSE PcFiles ${Root}/*/bitloom.pc)
list(LENGTH PcFiles PcCount)
if(NOT PcCount EQUAL 1)
    message(FATAL_ERROR "Not one bitloom.pc installed: ${PcFiles}")
endif()
get_filename_component(PcFolder ${PcFiles} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${PcFolder})
set(ENV{PKG_CONFIG_LIBDIR} ${PcFolder})
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${Root})
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs bitloom
    OUTPUT_VARIABLE Flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(Flags UNIX_COMMAND "${Flags}")
execute_process(COMMAND ${CC} -std=c99 -Wall -Werror ${SOURCE} -o ${WORK}/program ${Flags}
    COMMAND_ERROR_IS_FATAL ANY)
# The installed library, not the one in the build folder.
string(REGEX MATCH "-L[^;]+" LibraryFolder "${Flags}")
string(SUBSTRING "${LibraryFolder}" 2 -1 LibraryFolder)
set(ENV{LD_LIBRARY_PATH} ${LibraryFolder})
execute_process(COMMAND ${WORK}/program OUTPUT_VARIABLE Output RESULT_VARIABLE Result)
if(NOT Result EQUAL 0 OR NOT Output STREQUAL "${VERSION}\n")
    message(FATAL_ERROR "The program built with pkg-config gave ${Result}: ${Output}")
endif()
