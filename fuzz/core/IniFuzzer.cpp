// Configuration text comes from game folders and font files: parse any bytes in every charset.
#include "core/Ini.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the charset (3 stands for a single-byte one).
    quorvel::CIni ini;
    ini.charset = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ini.parse(text.c_str());
    for (const auto& [name, section] : ini.sections)
        for (const auto& [key, value] : section)
            if (ini.getValue(name.c_str(), key.c_str()) != value)
                __builtin_trap();
    return 0;
}
