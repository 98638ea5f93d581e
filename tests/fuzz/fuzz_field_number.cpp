// Fuzzes the field editor's number reading: any text of the field gives a number.
#include <cstdint>
#include <string>

#include "turn/field_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    readLeadingNumber(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
