# cmake -DINPUT=file -DOUTPUT=file.cpp -DFUNCTION=name -P EmbedText.cmake: writes a C++ source whose function
# mox::name() returns the bytes of INPUT as a std::string_view.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp "// Generated from ${name}; do not edit.
#include <string_view>

namespace mox {

std::string_view ${FUNCTION}() {
    static const unsigned char text[] = {
    ${bytes}0};
    return {reinterpret_cast<const char*>(text), ${size}};
}

} // namespace mox
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
