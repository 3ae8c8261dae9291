// The PNG target past the container: the input's IDAT chunks hold the picture data uncompressed,
// and the target deflates it and puts every chunk's CRC right, so mutated headers, palettes and
// scanlines reach the decoder instead of failing a checksum or the inflater.
#include "fuzz/ContainerChecksums.h"
#include "fuzz/render/SmallSurface.h"
#include "render/Png.h"
#include "tests/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = quorvel::packPngChunks(std::string(reinterpret_cast<const char*>(data), size));
    quorvel::CPng png;
    auto surface = std::make_shared<quorvel::CSmallSurface>();
    png.load(surface, quorvel::memoryFile(bytes));
    std::map<std::string, std::string> texts;
    png.readTextChunks(quorvel::memoryFile(bytes), texts);
    return 0;
}
