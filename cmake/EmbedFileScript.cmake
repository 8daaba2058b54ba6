file(READ ${INPUT} Hex HEX)
string(LENGTH "${Hex}" HexLength)
math(EXPR Size "${HexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," Bytes "${Hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" Bytes "${Bytes}")
file(WRITE ${OUTPUT}
"#include <cstddef>\n#include <cstdint>\n#include <span>\n\n"
"namespace resources {\n"
"static const std::uint8_t ${SYMBOL}Bytes[${Size}] = {\n${Bytes}\n};\n"
"std::span<const std::uint8_t> ${SYMBOL}() { return { ${SYMBOL}Bytes, ${Size} }; }\n"
"}\n")
