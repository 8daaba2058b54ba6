# Turns a file of the repository into a C++ source that holds its bytes, so that the
# program carries it without any resource system.
function(bitloom_embed_file Target Input Symbol)
    set(Output ${CMAKE_CURRENT_BINARY_DIR}/${Symbol}.cpp)
    add_custom_command(
        OUTPUT ${Output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${Input} -DOUTPUT=${Output} -DSYMBOL=${Symbol}
                -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFileScript.cmake
        DEPENDS ${Input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFileScript.cmake
        VERBATIM)
    target_sources(${Target} PRIVATE ${Output})
endfunction()
