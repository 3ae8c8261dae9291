// Decode any bytes as a JPEG picture. The first byte picks the form: even, the rest is one picture;
// odd, a big-endian 32-bit length follows, splitting the rest into a colour picture and the
// greyscale picture that gives its alpha (as movie frames carry them).
#include "render/Jpg.h"
#include "fuzz/render/SmallSurface.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    quorvel::CJpg jpg;
    auto surface = std::make_shared<quorvel::CSmallSurface>();
    if (!(data[0] & 1) || size < 5) {
        jpg.decodeMemory(surface, data + 1, uint32_t(size - 1), nullptr, 0);
        return 0;
    }
    const size_t rest = size - 5;
    size_t colourSize = (size_t(data[1]) << 24) | (size_t(data[2]) << 16) | (size_t(data[3]) << 8) | data[4];
    if (colourSize > rest)
        colourSize = rest;
    const uint8_t* colour = data + 5;
    jpg.decodeMemory(surface, colour, uint32_t(colourSize), colour + colourSize, uint32_t(rest - colourSize));
    return 0;
}
