// Command lines from scripts split into argument vectors: never more text out than came in.
#include "platform/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (bool firstIsProgram : { false, true }) {
        size_t total = 0;
        for (const std::string& argument : quorvel::splitCommandLine(line, firstIsProgram))
            total += argument.size();
        if (total > size)
            std::abort();
    }
    return 0;
}
