# Turns the X11 colour-name list (lines of "red green blue<tab>name", "!" comments) into a C++
# table of normalised names in ascending order: lower case, no blanks, "grey" spelt "gray".
file(STRINGS ${INPUT} Lines)
set(Entries)
foreach(Line IN LISTS Lines)
    if(Line MATCHES "^[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+(.*[^ \t])[ \t]*$")
        set(Red ${CMAKE_MATCH_1})
        set(Green ${CMAKE_MATCH_2})
        set(Blue ${CMAKE_MATCH_3})
        string(TOLOWER "${CMAKE_MATCH_4}" Name)
        string(REPLACE " " "" Name "${Name}")
        string(REPLACE "\t" "" Name "${Name}")
        string(REPLACE "grey" "gray" Name "${Name}")
        if(NOT Name MATCHES "^[a-z0-9]+$")
            message(FATAL_ERROR "${INPUT}: unexpected colour name \"${CMAKE_MATCH_4}\"")
        endif()
        math(EXPR Value "${Red} + ${Green} * 256 + ${Blue} * 65536" OUTPUT_FORMAT HEXADECIMAL)
        # A blank sorts before every character of a name, so "gray" comes before "gray0".
        list(APPEND Entries "${Name} ${Value}")
    endif()
endforeach()
list(SORT Entries)
list(REMOVE_DUPLICATES Entries)
set(Body "")
set(Count 0)
set(Previous "")
foreach(Entry IN LISTS Entries)
    string(REPLACE " " ";" Parts "${Entry}")
    list(GET Parts 0 Name)
    list(GET Parts 1 Value)
    if(Name STREQUAL Previous)
        message(FATAL_ERROR "${INPUT}: the colour name \"${Name}\" has two values")
    endif()
    set(Previous ${Name})
    string(APPEND Body "    { \"${Name}\", ${Value} },\n")
    math(EXPR Count "${Count} + 1")
endforeach()
if(Count EQUAL 0)
    message(FATAL_ERROR "${INPUT}: no colour names found")
endif()
file(WRITE ${OUTPUT}.new
"// Made at build time from ${SOURCE_NAME}; do not edit.\n"
"#include \"formats/xpm/ColorNames.h\"\n\n"
"namespace xpm {\n\n"
"namespace {\n\n"
"constexpr TColorName kTable[] = {\n${Body}};\n\n"
"}\n\n"
"std::span<const TColorName> X11ColorNames() { return kTable; }\n\n"
"}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
