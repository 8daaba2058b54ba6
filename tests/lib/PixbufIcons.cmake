cmake_minimum_required(VERSION 3.25)
# Icons and cursors through GdkPixbuf with only the library's loader (CHECK,
# tests/lib/PixbufCheck.c): the hand-made ones under ICONS and ones the converter (CONVERTER) makes
# from pictures of DATA, whole and cut short, as the library reads them; at each size the icons
# hold, the entry the converter takes for it; and a cursor's hotspot. WORK is a scratch folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/MakeIcons.cmake)
file(GLOB Made ${WORK}/icons/*)
file(GLOB Given ${ICONS}/*.ico ${ICONS}/*.cur)
set(Failed FALSE)

execute_process(COMMAND ${CHECK} ${Made} ${Given} RESULT_VARIABLE Result)
if(NOT Result EQUAL 0)
    set(Failed TRUE)
endif()
foreach(Icon pal8.ico rgba32.ico none.ico pal8.cur)
    foreach(Size IN LISTS IconSizes)
        execute_process(COMMAND ${CONVERTER} -q --force --size ${Size} --to png
                -o ${WORK}/entry.png ${WORK}/icons/${Icon}
            COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${CHECK} --at ${WORK}/entry.png ${WORK}/icons/${Icon}
            RESULT_VARIABLE Result)
        if(NOT Result EQUAL 0)
            message(SEND_ERROR "${Icon} at ${Size}: not the converter's entry")
            set(Failed TRUE)
        endif()
    endforeach()
endforeach()
# The converter wrote the one entry of the cursor at 3,4; an icon has no hotspot.
foreach(Case "rgba32.cur;3,4" "rgba32.ico;none,none")
    list(GET Case 0 Icon)
    list(GET Case 1 Hotspot)
    execute_process(COMMAND ${CHECK} --hotspot ${Hotspot} ${WORK}/icons/${Icon}
        RESULT_VARIABLE Result)
    if(NOT Result EQUAL 0)
        set(Failed TRUE)
    endif()
endforeach()
if(Failed)
    message(FATAL_ERROR "Icons and cursors through GdkPixbuf differ from the library's")
endif()
