/*
 * Writes the process's cached glyphs out as numbered page images plus one index, and loads such a
 * set back into the same cache, charSurfaceCache in CFontState. Saving walks the cache once and
 * gives each distinct page a number on first sight, so that an entry can name its page without a
 * pointer. Restoring loads the pages first, because a page number can only be checked against the
 * finished page list, and reads the whole index before it touches the cache.
 */
#include "text/GlyphCacheFile.h"

#include "core/File.h"
#include "core/FileFactory.h"
#include "core/Memory.h"
#include "core/Serializer.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "render/IGraphicsRenderer.h"
#include "render/ISurface.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "text/FontState.h"

#include <map>
#include <unordered_map>

namespace quorvel {

namespace {

// The encoder starts with a block of this size and grows it when a page needs more.
constexpr uint32_t PNG_FIRST_BLOCK = 102400;

// Beneath the game folder, through the door: the prefix comes from whoever asks for the save.
void writeFile(const CFolderWall& folder, const std::string& name, const void* data, size_t size, int charset)
{
    writeNativeFileAtomically(folder, CFile::toNativeName(name, charset), data, size);
}

// The whole file, or null when it cannot be opened or read.
std::shared_ptr<CMemory> readWhole(CFile& file)
{
    const unsigned size = file.getSize();
    // This size means failure. An empty file is not one: it gives an empty block and skips the
    // read.
    if (size == 0xFFFFFFFFu)
        return nullptr;
    auto memory = std::make_shared<CMemory>(static_cast<uint32_t>(size));
    if (size != 0 && file.read(memory->getData(), size) != size)
        return nullptr;
    return memory;
}

// The glyph's box lies on the page: anything else would read pixels that are not there.
bool regionFits(const CGlyphCacheEntry& entry, const ISurface& page)
{
    // Edges are inclusive, hence the + 1: on a page 512 wide, left 500 and right 511 make a width
    // of 12 that ends exactly at 512, while right 512 is refused. Doubles keep the sums from being
    // rounded into range as floats could be, and a NaN edge fails its comparisons, so it is
    // refused too.
    const double width = static_cast<double>(entry.right) - entry.left + 1;
    const double height = static_cast<double>(entry.bottom) - entry.top + 1;
    return entry.left >= 0 && entry.top >= 0 && width >= 1 && height >= 1
        && entry.left + width <= page.getWidth() && entry.top + height <= page.getHeight();
}

} // namespace

std::shared_ptr<CMemory> writeGlyphCacheIndex(const std::vector<CGlyphCacheEntry>& entries)
{
    CSerializer archive;
    archive.writeValue(static_cast<uint32_t>(entries.size()));
    for (const CGlyphCacheEntry& entry : entries) {
        const CFontRenderer::CCharKey& key = entry.key;
        archive.writeString(key.face);
        // Fields have no names in the file, so this order is the format: readGlyphCacheIndex must
        // list the same members in the same order.
        for (uint32_t value : { key.size, key.shadow, key.outline, key.color, key.shadowColor, key.outlineColor,
                                key.flags, key.code, entry.page })
            archive.writeValue(value);
        for (float value : { entry.offsetX, entry.offsetY, entry.advance, entry.left, entry.top, entry.right, entry.bottom })
            archive.writeValue(value);
    }
    return archive.finish();
}

bool readGlyphCacheIndex(const std::shared_ptr<CMemory>& data, std::vector<CGlyphCacheEntry>& entries)
{
    entries.clear();
    if (!data)
        return false;
    CSerializer archive;
    archive.beginReadCurrentLayout(data);
    uint32_t count = 0;
    if (!archive.readValue(count))
        return false;
    // Each entry is read from the bytes that are there: a forged count ends with the data.
    for (uint32_t i = 0; i < count; ++i) {
        CGlyphCacheEntry entry;
        CFontRenderer::CCharKey& key = entry.key;
        if (!archive.readString(key.face))
            return false;
        for (uint32_t* value : { &key.size, &key.shadow, &key.outline, &key.color, &key.shadowColor,
                                 &key.outlineColor, &key.flags, &key.code, &entry.page })
            if (!archive.readValue(*value))
                return false;
        for (float* value : { &entry.offsetX, &entry.offsetY, &entry.advance, &entry.left, &entry.top, &entry.right,
                              &entry.bottom })
            if (!archive.readValue(*value))
                return false;
        // Added only after its last field was read, so an entry cut short by the end of the data
        // never gets in.
        entries.push_back(std::move(entry));
    }
    return true;
}

void saveFontCache(const std::string& prefix, int charset)
{
    CFontState& state = CFontState::instance();
    std::unordered_map<const ISurface*, uint32_t> pageNumbers;
    std::vector<std::shared_ptr<ISurface>> pages;
    std::vector<CGlyphCacheEntry> entries;
    entries.reserve(state.charSurfaceCache.size());
    for (const auto& [key, glyph] : state.charSurfaceCache) {
        CGlyphCacheEntry entry;
        entry.key = key;
        if (glyph.page) {
            // The number offered is the count of pages so far, which is also the position the page
            // takes in pages. For a page already seen, emplace keeps the old number: glyphs on
            // pages A, B, A get 0, 1, 0.
            auto [found, added] = pageNumbers.emplace(glyph.page.get(), static_cast<uint32_t>(pages.size()));
            if (added)
                pages.push_back(glyph.page);
            entry.page = found->second;
        }
        entry.offsetX = glyph.offsetX;
        entry.offsetY = glyph.offsetY;
        entry.advance = glyph.advance;
        entry.left = glyph.region.left;
        entry.top = glyph.region.top;
        // The last column inside the box, not the one after it: left 10 and width 5 give 14, and
        // restoreFontCache gets back 14 - 10 + 1 = 5.
        entry.right = glyph.region.left + glyph.region.width - 1;
        entry.bottom = glyph.region.top + glyph.region.height - 1;
        entries.push_back(std::move(entry));
    }

    const CFolderWall folder(".");
    CPng png;
    for (size_t n = 0; n < pages.size(); ++n) {
        CPng::OutputBuffer buffer;
        buffer.data = new uint8_t[PNG_FIRST_BLOCK];
        buffer.capacity = PNG_FIRST_BLOCK;
        pages[n]->beginCpuAccess();
        // A page that fails to encode is left out but its number is not reused, since the entries
        // already refer to the pages by number.
        if (!png.saveWithText(pages[n], buffer, -1, {}))
            writeFile(folder, prefix + std::to_string(n) + ".png", buffer.data, buffer.size, charset);
        // The encoder may have put a larger block in place of the first, so the pointer is taken
        // from buffer again, whether or not the page was written.
        delete[] buffer.data;
    }
    const std::shared_ptr<CMemory> index = writeGlyphCacheIndex(entries);
    writeFile(folder, prefix + "index.dat", index->getData(), index->getSize(), charset);
}

void restoreFontCache(const std::string& prefix, CFileFactory& files, IGraphicsRenderer& renderer,
                      CImageLoaders& loaders, const std::function<void(const std::string&)>& log)
{
    auto report = [&](const std::string& line) {
        if (log)
            log(line);
    };
    std::vector<std::shared_ptr<ISurface>> pages;
    // The number of pages loaded so far is the next number to ask for, which keeps positions in
    // pages equal to the numbers in the index. With files 0 and 2 present, only 0 is loaded.
    for (;;) {
        const std::string name = prefix + std::to_string(pages.size()) + ".png";
        std::shared_ptr<CFile> file = files.createFile();
        if (!file || file->open(name.c_str()))
            break;
        std::shared_ptr<ISurface> page = renderer.createSurface();
        if (!page || loaders.load(page, file)) {
            report("glyph cache page " + name + " cannot be decoded; the pages end before it");
            break;
        }
        pages.push_back(std::move(page));
    }

    const std::string indexName = prefix + "index.dat";
    std::shared_ptr<CFile> file = files.createFile();
    if (!file || file->open(indexName.c_str()))
        return;
    std::vector<CGlyphCacheEntry> entries;
    // An index that cannot be read arrives as null and is reported like a damaged one. Entries
    // read before the damage are discarded, and the cache stays as it was.
    if (!readGlyphCacheIndex(readWhole(*file), entries)) {
        report("glyph cache index " + indexName + " is damaged and was skipped");
        return;
    }

    CFontState& state = CFontState::instance();
    size_t dropped = 0;
    for (const CGlyphCacheEntry& entry : entries) {
        CFontRenderer::CCharSurface glyph;
        // GLYPH_CACHE_NO_PAGE fails this test just like the number of a page that did not load.
        // Such a glyph skips the box check, as it has no page to be measured against.
        if (entry.page < pages.size()) {
            glyph.page = pages[entry.page];
            if (!regionFits(entry, *glyph.page)) {
                ++dropped;
                continue;
            }
        }
        glyph.offsetX = entry.offsetX;
        glyph.offsetY = entry.offsetY;
        glyph.advance = entry.advance;
        glyph.region = TRect<float>(entry.left, entry.top, entry.right - entry.left + 1, entry.bottom - entry.top + 1);
        // When the index holds a key twice, the later entry wins. The glyph shares ownership of
        // its page, which therefore outlives the local list.
        state.charSurfaceCache.insert_or_assign(entry.key, std::move(glyph));
    }
    if (dropped != 0)
        report("glyph cache index " + indexName + ": " + std::to_string(dropped) + " glyphs lie off their page and were dropped");
}

} // namespace quorvel
