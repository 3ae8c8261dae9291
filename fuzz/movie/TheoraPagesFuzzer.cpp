// The Theora target with every page's checksum put right, so mutated headers and frames reach the
// decoder instead of stopping at the container: the headers, the surface sized from them, and a
// few frames.
#include "fuzz/ContainerChecksums.h"
#include "fuzz/render/SmallSurface.h"
#include "movie/Theora.h"
#include "tests/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    quorvel::fixOggPageChecksums(bytes);
    quorvel::CTheora theora;
    auto surface = std::make_shared<quorvel::CSmallSurface>();
    if (theora.open(surface, quorvel::memoryFile(bytes), false))
        return 0;
    for (int i = 0; i < 4; ++i)
        theora.update();
    return 0;
}
