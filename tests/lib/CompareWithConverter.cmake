cmake_minimum_required(VERSION 3.25)
# Every picture file under DATA through the library's C interface (CHECK, tests/lib/CorpusCheck.c)
# and through the converter (CONVERTER): the library must read the converter's pixels, refuse
# what the converter refuses with the converter's reason, and encode the bytes the converter
# writes. Beside them stand the icons and cursors under ICONS, and ones the converter makes from
# pictures of DATA, whole and cut short. WORK is a scratch folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB_RECURSE Inputs ${DATA}/*.bmp ${DATA}/*.xpm ${DATA}/*.png ${ICONS}/*.ico ${ICONS}/*.cur)
set(Failures)
set(Decoded 0)
set(Refused 0)

function(fail Text)
    set(Failures "${Failures}\n  ${Text}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/MakeIcons.cmake)
file(GLOB Made ${WORK}/icons/*)
list(APPEND Inputs ${Made})

# The hotspot of the one cursor entry that the converter wrote at 3,4.
execute_process(COMMAND ${CHECK} hotspot ${WORK}/icons/rgba32.cur
    OUTPUT_VARIABLE Hotspot OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT Hotspot STREQUAL "3,4")
    fail("rgba32.cur: the hotspot ${Hotspot}, not 3,4")
endif()

foreach(Input IN LISTS Inputs)
    file(RELATIVE_PATH Shown ${DATA} ${Input})
    execute_process(COMMAND ${CONVERTER} -q --force --to png -o ${WORK}/converter.png ${Input}
        RESULT_VARIABLE ConverterResult ERROR_VARIABLE ConverterError OUTPUT_QUIET)
    if(NOT ConverterResult EQUAL 0)
        execute_process(COMMAND ${CHECK} refuse ${Input}
            RESULT_VARIABLE Result OUTPUT_VARIABLE Message ERROR_VARIABLE Error
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(FIND "${ConverterError}" ": ${Message}\n" At)
        if(NOT Result EQUAL 0)
            fail("${Shown}: ${Error}")
        elseif(Message STREQUAL "" OR At EQUAL -1)
            fail("${Shown}: refused with \"${Message}\"; the converter says ${ConverterError}")
        else()
            math(EXPR Refused "${Refused} + 1")
        endif()
        continue()
    endif()
    execute_process(COMMAND ${CHECK} compare ${Input} ${WORK}/converter.png
        RESULT_VARIABLE Result ERROR_VARIABLE Error OUTPUT_VARIABLE Message)
    if(NOT Result EQUAL 0)
        fail("${Shown}: ${Message}${Error}")
        continue()
    endif()
    math(EXPR Decoded "${Decoded} + 1")
    # Of an icon, the entry the converter takes for each size asked.
    if(Input MATCHES "\\.(ico|cur)$")
        foreach(Size IN LISTS IconSizes)
            execute_process(
                COMMAND ${CONVERTER} -q --force --size ${Size} --to png -o ${WORK}/converter.png ${Input}
                COMMAND_ERROR_IS_FATAL ANY)
            execute_process(COMMAND ${CHECK} compare-at ${Size} ${Input} ${WORK}/converter.png
                RESULT_VARIABLE Result ERROR_VARIABLE Error OUTPUT_VARIABLE Message)
            if(NOT Result EQUAL 0)
                fail("${Shown} at ${Size}: ${Message}${Error}")
            endif()
        endforeach()
    endif()
    # The bytes of each output the converter writes.
    foreach(Kind bmp bmp-alpha png xpm ico cur cur-kept)
        if(Kind STREQUAL "bmp-alpha")
            set(Options --to bmp --alpha)
        elseif(Kind STREQUAL "xpm")
            set(Options --to xpm --name image)
        elseif(Kind STREQUAL "ico")
            set(Options --to ico --sizes 16,32,48,256)
        elseif(Kind STREQUAL "cur")
            set(Options --to cur --hotspot 3,4)
        elseif(Kind STREQUAL "cur-kept")
            # A cursor's own hotspot, which the converter keeps.
            set(Options --to cur)
        else()
            set(Options --to ${Kind})
        endif()
        execute_process(COMMAND ${CONVERTER} -q --force ${Options} -o ${WORK}/converter.out ${Input}
            RESULT_VARIABLE ConverterResult ERROR_VARIABLE ConverterError OUTPUT_QUIET)
        execute_process(COMMAND ${CHECK} encode ${Input} ${Kind} ${WORK}/library.out
            RESULT_VARIABLE Result OUTPUT_VARIABLE Message ERROR_VARIABLE Error
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT ConverterResult EQUAL 0)
            # An XPM file holds at most so many colours: both must refuse, for the same reason.
            string(FIND "${ConverterError}" ": ${Message}\n" At)
            if(NOT Result EQUAL 1 OR At EQUAL -1)
                fail("${Shown} as ${Kind}: \"${Message}\"; the converter says ${ConverterError}")
            endif()
            continue()
        endif()
        if(NOT Result EQUAL 0)
            fail("${Shown} as ${Kind}: ${Message}${Error}")
            continue()
        endif()
        file(SHA256 ${WORK}/converter.out ConverterHash)
        file(SHA256 ${WORK}/library.out LibraryHash)
        if(Kind STREQUAL "xpm" AND Input MATCHES "\\.xpm$" AND NOT ConverterHash STREQUAL LibraryHash)
            # An XPM file's colour visuals and extensions go into the converter's XPM copy, which
            # the library's rows cannot carry: its copy must hold the same pixels.
            execute_process(COMMAND ${CONVERTER} -q --force --to png -o ${WORK}/copy.png
                ${WORK}/converter.out COMMAND_ERROR_IS_FATAL ANY)
            execute_process(COMMAND ${CHECK} compare ${WORK}/library.out ${WORK}/copy.png
                RESULT_VARIABLE Result ERROR_VARIABLE Error OUTPUT_VARIABLE Message)
            if(NOT Result EQUAL 0)
                fail("${Shown} as ${Kind}: other pixels than the converter's copy: ${Message}${Error}")
            endif()
        elseif(NOT ConverterHash STREQUAL LibraryHash)
            fail("${Shown} as ${Kind}: other bytes than the converter's")
        endif()
    endforeach()
endforeach()

list(LENGTH Inputs Count)
message(STATUS "${Count} files: ${Decoded} decoded as the converter decodes them, ${Refused} refused as it refuses them")
if(Failures)
    message(FATAL_ERROR "Where the library differs from the converter:${Failures}")
endif()
# A folder that lost its files would pass every check above.
if(Decoded LESS 100 OR Refused LESS 15)
    message(FATAL_ERROR "Too few files checked: ${Decoded} decoded, ${Refused} refused")
endif()
list(FILTER Inputs INCLUDE REGEX "\\.(ico|cur)$")
list(LENGTH Inputs IconCount)
if(IconCount LESS 15)
    message(FATAL_ERROR "Too few icons and cursors checked: ${IconCount}")
endif()
