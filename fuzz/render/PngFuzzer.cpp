// Pictures come with games and their patches: decode any bytes as a PNG file and walk its text
// chunks.
#include "render/Png.h"
#include "fuzz/render/SmallSurface.h"
#include "tests/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    quorvel::CPng png;
    auto surface = std::make_shared<quorvel::CSmallSurface>();
    png.load(surface, quorvel::memoryFile(bytes));
    std::map<std::string, std::string> texts;
    png.readTextChunks(quorvel::memoryFile(bytes), texts);
    return 0;
}
