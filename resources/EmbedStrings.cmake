# cmake -DINPUT=<strings file> -DOUTPUT=<cpp file> -P EmbedStrings.cmake
# Writes the bytes of the string table into a C++ array, unchanged (the parser lives in the
# framework and reads the same text a developer edits).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp
"// Generated from resources/strings by EmbedStrings.cmake; do not edit.
#include \"resources/StringTable.h\"

namespace {
const unsigned char kStringTable[] = {
    ${bytes}
    0 };
}

std::string_view ResourceStringTableText()
{
    return std::string_view(reinterpret_cast<const char*>(kStringTable), ${byteCount});
}
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
