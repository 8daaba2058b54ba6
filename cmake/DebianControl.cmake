# Run by CPack on the Debian packages it made, before they are copied to the build folder:
# each package of a public shared library gets what CPack cannot give it. Its control file says
# "Multi-Arch: same", so that the library of several architectures may be installed at once
# (its files lie in the architecture's own folder), and the scripts that CPack writes to call
# ldconfig go, as the library cache is made again by dpkg's ldconfig trigger that the package
# activates.
find_program(BitloomDpkgDeb dpkg-deb REQUIRED)
foreach(Deb IN LISTS CPACK_PACKAGE_FILES)
    execute_process(COMMAND "${BitloomDpkgDeb}" --field "${Deb}" Package
        OUTPUT_VARIABLE Package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT Package IN_LIST CPACK_BITLOOM_SHARED_LIBRARY_PACKAGES)
        continue()
    endif()
    set(Work "${Deb}.tree")
    file(REMOVE_RECURSE "${Work}")
    execute_process(COMMAND "${BitloomDpkgDeb}" --raw-extract "${Deb}" "${Work}"
        COMMAND_ERROR_IS_FATAL ANY)
    file(READ "${Work}/DEBIAN/control" Control)
    if(NOT Control MATCHES "\nMulti-Arch:")
        # The fields may come in any order; CPack ends the file with an empty line, which
        # would begin a second paragraph.
        string(STRIP "${Control}" Control)
        file(WRITE "${Work}/DEBIAN/control" "${Control}\nMulti-Arch: same\n")
    endif()
    foreach(Script postinst postrm)
        if(NOT EXISTS "${Work}/DEBIAN/${Script}")
            continue()
        endif()
        # Only CPack's own script goes: a shell prologue and one ldconfig call.
        file(STRINGS "${Work}/DEBIAN/${Script}" Lines)
        list(FILTER Lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ .* \\]; then|\tldconfig|fi|)$")
        if(Lines)
            message(FATAL_ERROR "${Package}: the ${Script} script does more than call ldconfig: ${Lines}")
        endif()
        file(REMOVE "${Work}/DEBIAN/${Script}")
    endforeach()
    execute_process(COMMAND "${BitloomDpkgDeb}" --root-owner-group -Zgzip --build "${Work}" "${Deb}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${Work}")
endforeach()
