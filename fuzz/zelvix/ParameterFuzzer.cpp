// Script parameters of the window functions: split at "," and "x", read as numbers, answered in
// a result block that always ends in a terminator.
#include "zelvix/TextParameter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* separator : { ",", "x", "" }) {
        for (const std::string& part : zelvix::splitParameter(separator, text))
            zelvix::parseNumber(part);
    }
    char* block = zelvix::makeResult(text);
    if (block == nullptr || block[zelvix::kResultBlockSize - 1] != '\0')
        std::abort();
    std::free(block);
    return 0;
}
