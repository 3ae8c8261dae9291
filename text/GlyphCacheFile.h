// Glyph-cache files: the process's glyph cache written as PNG atlas pages and an index of every
// cached glyph, and read back so that a game can start with its glyphs already rendered.
//
//   <prefix><n>.png   one 512 x 512 atlas page, n = 0, 1, 2, ... in the order the index first
//                     names them
//   <prefix>index.dat an archive of positional fields: u32 entry count, then per entry the face
//                     (u32 length and bytes), eight u32 key values (size, shadow, outline, colour,
//                     shadow colour, outline colour, style flags, code), u32 page number and seven
//                     f32 (offsetX, offsetY, advance, region left, top, right, bottom); then the
//                     archive's closing
#pragma once

#include "text/FontRenderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CFileFactory;
class CImageLoaders;
class CMemory;
class IGraphicsRenderer;

// The page number an entry without a page is written with (a glyph restored without its page).
constexpr uint32_t GLYPH_CACHE_NO_PAGE = 0xFFFFFFFF;

// One entry of an index.
struct CGlyphCacheEntry {
    CFontRenderer::CCharKey key;
    uint32_t page = GLYPH_CACHE_NO_PAGE;
    float offsetX = 0;
    float offsetY = 0;
    float advance = 0;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// The bytes of an index of entries.
std::shared_ptr<CMemory> writeGlyphCacheIndex(const std::vector<CGlyphCacheEntry>& entries);
// Reads an index; false when the data ends before the count is met or is not an archive, and
// then entries holds what came before the damage. Never allocates by the stored count.
bool readGlyphCacheIndex(const std::shared_ptr<CMemory>& data, std::vector<CGlyphCacheEntry>& entries);

// Writes every page that cached glyphs lie on and the index; file names are in charset, held
// beneath the game folder (the current one). Each file is replaced whole or not at all; one that
// cannot be written, or whose name leads out, is skipped.
void saveFontCache(const std::string& prefix, int charset);
// Reads a saved set into the cache, replacing entries of the same key: pages until the first one
// that is missing or cannot be decoded, then the index. Entries whose page was not loaded keep
// their advance without pixels; entries whose region lies off their page are dropped; a damaged
// index is skipped whole. Problems are told to log, when given, as UTF-8 lines.
void restoreFontCache(const std::string& prefix, CFileFactory& files, IGraphicsRenderer& renderer,
                      CImageLoaders& loaders, const std::function<void(const std::string&)>& log = nullptr);

} // namespace quorvel
