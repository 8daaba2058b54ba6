# Icons and cursors made by the converter (CONVERTER) from pictures of DATA into WORK/icons,
# each whole and its first half, cut by CUTTER (tests/lib/CorpusCheck.c); IconSizes are the
# sizes the icons hold.
set(IconSizes 16 32 48 256)
file(MAKE_DIRECTORY ${WORK}/icons)

# WORK/icons/NAME made by the converter from the picture SOURCE of DATA with the options behind,
# and the first half of it as NAME-cut.EXT.
function(make_icon Name Source)
    set(Output ${WORK}/icons/${Name})
    execute_process(COMMAND ${CONVERTER} -q --force ${ARGN} -o ${Output} ${DATA}/${Source}
        RESULT_VARIABLE Result ERROR_VARIABLE Error)
    if(NOT Result EQUAL 0)
        message(FATAL_ERROR "The converter makes no ${Name} of ${Source}: ${Error}")
    endif()
    file(SIZE ${Output} Size)
    math(EXPR Half "${Size} / 2")
    get_filename_component(Stem ${Name} NAME_WLE)
    get_filename_component(Extension ${Name} LAST_EXT)
    execute_process(COMMAND ${CUTTER} head ${Output} ${Half} ${WORK}/icons/${Stem}-cut${Extension}
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()
make_icon(pal8.ico bmpsuite/g/pal8.bmp --to ico --sizes 16,32,48,256)
make_icon(rgba32.ico bmpsuite/q/rgba32-1.bmp --to ico --sizes 16,32,48,256 --enlarge)
make_icon(none.ico xpm/editor_tab_separated_none.xpm --to ico --sizes 16,32,48,256 --enlarge)
make_icon(rgba32.cur bmpsuite/q/rgba32-1.bmp --to cur --hotspot 3,4)
make_icon(pal8.cur bmpsuite/g/pal8.bmp --to cur --sizes 16,32,48 --hotspot 3,4)
