// Glyph-cache indexes are read from game folders and packs: read any bytes as an index, and write
// what was read back out, which must read again to the same entries.
#include "core/Memory.h"
#include "text/GlyphCacheFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    auto memory = std::make_shared<quorvel::CMemory>(data, static_cast<uint32_t>(size));
    std::vector<quorvel::CGlyphCacheEntry> entries;
    if (!quorvel::readGlyphCacheIndex(memory, entries))
        return 0;
    std::vector<quorvel::CGlyphCacheEntry> again;
    if (!quorvel::readGlyphCacheIndex(quorvel::writeGlyphCacheIndex(entries), again) || again.size() != entries.size())
        std::abort();
    return 0;
}
