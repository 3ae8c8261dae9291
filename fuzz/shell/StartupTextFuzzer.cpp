// The start-up readers of outside text: the program's command line and the bytes of system.ini
// (charset detection and upper-casing). None may read past its text or give more text than came in.
#include "shell/Startup.h"
#include "shell/SystemIni.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    quorvel::CDynamicVariables::Arguments options;
    quorvel::parseCommandLine(text.c_str(), options);
    size_t total = 0;
    for (const auto& [key, value] : options)
        total += value.size();
    if (total > size)
        std::abort();
    (void)quorvel::isUtf8Text(text);
    for (int charset = 0; charset < 3; ++charset) {
        if (quorvel::toUpperMultibyte(text, charset).size() > size)
            std::abort();
    }
    return 0;
}
