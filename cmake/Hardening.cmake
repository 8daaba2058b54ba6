# Debian's hardening of a release build, as its packages are built: fortified C library calls,
# a stack protector, a position-independent program, full RELRO (relocations done at start,
# then made read-only) and format strings that cannot be misused. The Debian package turns it
# on; a packager whose own tools give these flags (dpkg-buildflags) leaves it off.
option(BITLOOM_HARDENING
    "Build with Debian's hardening flags (fortify in optimised builds, stack protector, PIE, -z relro -z now)"
    OFF)

if(BITLOOM_HARDENING)
    if(BITLOOM_SANITIZE OR BITLOOM_FUZZ)
        message(FATAL_ERROR "BITLOOM_HARDENING is for release builds, not for the sanitizer or fuzz builds")
    endif()
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    # The fortified calls need the optimiser to know the sizes of the buffers; without it the C
    # library only warns. A compiler that defines the macro itself is overruled.
    set(BitloomOptimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    add_compile_options($<${BitloomOptimised}:-U_FORTIFY_SOURCE> $<${BitloomOptimised}:-D_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
