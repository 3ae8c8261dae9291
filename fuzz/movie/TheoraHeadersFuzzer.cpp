// Any bytes as an Ogg Theora movie: the headers, the surface sized from them, and a first frame.
// The player never loops here, so a file without frames ends instead of being read again.
#include "fuzz/render/SmallSurface.h"
#include "movie/Theora.h"
#include "tests/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CTheora theora;
    auto surface = std::make_shared<quorvel::CSmallSurface>();
    if (theora.open(surface, quorvel::memoryFile(std::string(reinterpret_cast<const char*>(data), size)), false))
        return 0;
    theora.update();
    return 0;
}
