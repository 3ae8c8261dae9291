/*
 * Checks that glyphs drawn once can be written out as an index plus page pictures and later drawn
 * again without asking the font for them. A test either saves what the shared CFontState holds or
 * builds the index and pages by hand, then reads the result back. Because that state outlives a
 * single test, it is reset around each one, and again wherever a later result must come from disk
 * alone. Messages from a restore are collected, so a test can count what was reported as well as
 * what was loaded.
 */
#include "text/GlyphCacheFile.h"

#include "core/FileFactory.h"
#include "core/Memory.h"
#include "render/ImageLoaders.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"
#include "tests/support/TempFolder.h"
#include "text/Font.h"
#include "text/FontState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// Glyphs of solid coverage, counting every glyph asked for.
class CountingFont : public CFont {
public:
    // Returning false means success, as in the real fonts; no file is touched and just the size is
    // kept.
    bool open(const char*, int, uint8_t newSize, bool, bool) override
    {
        size = newSize;
        return false;
    }
    bool getGlyph(uint32_t code, CGlyph& out) override
    {
        ++glyphCalls;
        out = CGlyph();
        // Each pixel takes the low byte of the code, so 'A' has coverage 65 and 'B' 66. The glyph
        // points into this vector, so its bits hold only until the next call refills it.
        pixels.assign(64, static_cast<uint8_t>(code));
        out.bits = pixels.data();
        out.width = out.height = out.pitch = 8;
        out.advance = 9;
        return false;
    }
    std::vector<uint8_t> pixels;
    int glyphCalls = 0;
};

class GlyphCacheFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFontState::instance().reset();
        // The set is saved beneath the game folder, the current one.
        folder.enter();
    }
    void TearDown() override { CFontState::instance().reset(); }

    // Relative on purpose: it resolves inside the scratch folder that SetUp made current, where
    // the helpers below also write.
    std::string prefix() const { return "cache/"; }
    void restore()
    {
        // Only the messages of the latest restore are kept, so counts do not add up over several
        // calls.
        problems.clear();
        restoreFontCache(prefix(), files, graphics, loaders, [this](const std::string& line) { problems.push_back(line); });
    }
    void writeIndex(const std::vector<CGlyphCacheEntry>& entries)
    {
        auto bytes = writeGlyphCacheIndex(entries);
        folder.write("cache/index.dat", std::string(bytes->getData(), bytes->getSize()));
    }
    // A w x h page picture written as <prefix><n>.png.
    void writePage(int n, int w = 512, int h = 512)
    {
        auto page = std::make_shared<CSurface>();
        page->create(w, h, ISurface::FORMAT_ARGB32, 0);
        page->fill(0xFF00FF00u);
        CPng::OutputBuffer buffer;
        // A single flat colour compresses far below 4096 bytes even at 512 x 512, so a fixed
        // buffer is enough.
        buffer.data = new uint8_t[4096];
        buffer.capacity = 4096;
        ASSERT_FALSE(CPng().save(page, buffer, -1));
        folder.write("cache/" + std::to_string(n) + ".png", std::string(reinterpret_cast<char*>(buffer.data), buffer.size));
        delete[] buffer.data;
    }
    static CGlyphCacheEntry entry(uint32_t code, uint32_t page, float left = 0, float top = 0, float size = 8)
    {
        CGlyphCacheEntry e;
        e.key.face = "face";
        e.key.size = 8;
        e.key.code = code;
        e.page = page;
        e.advance = 9;
        e.left = left;
        e.top = top;
        // The right and bottom edges are inclusive: left 0 with size 8 gives right 7.
        e.right = left + size - 1;
        e.bottom = top + size - 1;
        return e;
    }
    const CFontRenderer::CCharSurface* cached(uint32_t code)
    {
        auto& cache = CFontState::instance().charSurfaceCache;
        // The page number is stored beside the key, not in it, so passing 0 finds the glyph
        // whatever page it is on.
        auto found = cache.find(entry(code, 0).key);
        return found == cache.end() ? nullptr : &found->second;
    }

    CTempFolder folder;
    CFileFactory files;
    CFakeRenderer graphics;
    CImageLoaders loaders { nullptr };
    std::vector<std::string> problems;
};

TEST_F(GlyphCacheFileTest, IndexSizesAreThoseOfTheFormat)
{
    // Nothing has been drawn since SetUp, so this writes an index with a count of zero.
    saveFontCache(prefix(), 2);
    // The length is given explicitly because the literal starts with a zero byte and would
    // otherwise end up as an empty string.
    EXPECT_EQ(folder.read("cache/index.dat"), std::string("\0\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\4\0\0\0", 20))
        << "the count and the archive's closing";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cache" / "0.png"));
    // Named after the scratch folder itself, so the sibling path is unlikely to exist before the
    // save tries to reach it.
    const std::string beside = folder.path().filename().string() + "-beside";
    saveFontCache("../" + beside + "/", 2);
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / beside))
        << "a prefix that leads out writes nothing";

    CGlyphCacheEntry wide = entry('A', 0);
    wide.key.face = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"; // 13 bytes of Shift_JIS
    // 20 bytes for an index without entries, as above, plus 81 for this one entry.
    EXPECT_EQ(writeGlyphCacheIndex({ wide })->getSize(), 20u + 81u);
}

TEST_F(GlyphCacheFileTest, SavedGlyphsComeBackAndDrawWithoutTheFont)
{
    auto font = std::make_shared<CountingFont>();
    CFontRenderer renderer({ font }, [] { return std::make_shared<CSurface>(); });
    ASSERT_FALSE(renderer.selectFont("face", 8, false, false));
    // Kept as a copy, since its region and advance are compared after the reset has emptied the
    // cache.
    const CFontRenderer::CCharSurface a = renderer.renderChar('A', 0xFFFFFF, 0, 0);
    renderer.renderChar('B', 0xFFFFFF, 0, 0);
    ASSERT_TRUE(a.page);
    // Two pixels in from the region's corner lies inside the 8 x 8 glyph. The same offset is read
    // again from the restored page.
    const uint32_t original = a.page->getPixel({ static_cast<int>(a.region.left) + 2, static_cast<int>(a.region.top) + 2 });
    saveFontCache(prefix(), 2);

    // Without this reset the glyphs would still be in memory and the test would pass without
    // reading the files.
    CFontState::instance().reset();
    loaders.addLoader(std::make_shared<CPng>());
    restore();
    restore();
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(CFontState::instance().charSurfaceCache.size(), 2u) << "restoring twice leaves one entry per key";

    // Counted before the font is selected again, so a glyph requested by selectFont would fail the
    // test just as one requested by renderChar.
    const int calls = font->glyphCalls;
    ASSERT_FALSE(renderer.selectFont("face", 8, false, false));
    const CFontRenderer::CCharSurface back = renderer.renderChar('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphCalls, calls) << "drawn from the restored page";
    ASSERT_TRUE(back.page);
    EXPECT_EQ(back.region.left, a.region.left);
    EXPECT_EQ(back.region.width, a.region.width);
    EXPECT_EQ(back.advance, a.advance);
    EXPECT_EQ(back.page->getPixel({ static_cast<int>(back.region.left) + 2, static_cast<int>(back.region.top) + 2 }),
              original);
}

TEST_F(GlyphCacheFileTest, PagesEndAtTheFirstGapAndBadEntriesAreLeftOut)
{
    loaders.addLoader(std::make_shared<CPng>());
    writePage(0);
    writePage(2);
    // Page 1 is missing, so loading stops there and 'c' has no pixels although 2.png exists. 'd'
    // covers columns 510 to 517 of a page whose last column is 511, and 'f' starts at -3.
    writeIndex({ entry('a', 0), entry('b', 1), entry('c', 2), entry('d', 0, 510, 0), entry('e', GLYPH_CACHE_NO_PAGE),
                 entry('f', 0, -3, 0) });
    restore();
    ASSERT_NE(cached('a'), nullptr);
    EXPECT_TRUE(cached('a')->page);
    for (uint32_t code : { 'b', 'c', 'e' }) {
        ASSERT_NE(cached(code), nullptr) << static_cast<char>(code);
        EXPECT_FALSE(cached(code)->page) << "no page loaded: the advance without pixels";
        EXPECT_EQ(cached(code)->advance, 9);
    }
    EXPECT_EQ(cached('d'), nullptr) << "a region past the page's edge";
    EXPECT_EQ(cached('f'), nullptr) << "a region before the page's edge";
    // Two entries are dropped, yet the whole restore yields one message.
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(GlyphCacheFileTest, ADamagedIndexOrPageIsReportedAndSkipped)
{
    loaders.addLoader(std::make_shared<CPng>());
    auto whole = writeGlyphCacheIndex({ entry('a', GLYPH_CACHE_NO_PAGE), entry('b', GLYPH_CACHE_NO_PAGE) });
    const std::string bytes(whole->getData(), whole->getSize());
    // Cut inside the second entry, and a count far beyond the entries.
    std::string huge = bytes;
    // The count is the first four bytes, so this claims 0xFFFFFFFF entries while the data holds
    // two.
    huge[0] = huge[1] = huge[2] = huge[3] = '\xFF';
    for (const std::string& damaged : { bytes.substr(0, 60), huge, std::string("\1\0", 2) }) {
        // Starting empty each time shows that a damaged index adds nothing, not even entries that
        // precede the damage. The last sample is two bytes, too short for the count itself.
        CFontState::instance().reset();
        folder.write("cache/index.dat", damaged);
        restore();
        EXPECT_TRUE(CFontState::instance().charSurfaceCache.empty());
        EXPECT_EQ(problems.size(), 1u);
    }

    // The signature is right but no picture follows. Both index entries name no page, so they do
    // not depend on it.
    folder.write("cache/0.png", "\x89PNG\r\n\x1a\n and then nothing");
    folder.write("cache/index.dat", bytes);
    restore();
    EXPECT_EQ(problems.size(), 1u) << "the page that cannot be decoded";
    EXPECT_EQ(CFontState::instance().charSurfaceCache.size(), 2u) << "the index still counts";
}

TEST_F(GlyphCacheFileTest, AGlyphWithoutPageIsSavedAsNoPage)
{
    // Put straight into the cache with no page set, as for a glyph that has an advance but no
    // pixels.
    CFontRenderer::CCharSurface empty;
    empty.advance = 4;
    CFontState::instance().charSurfaceCache.emplace(entry('x', 0).key, empty);
    saveFontCache(prefix(), 2);
    auto data = std::make_shared<CMemory>(folder.read("cache/index.dat").data(),
                                          static_cast<uint32_t>(folder.read("cache/index.dat").size()));
    std::vector<CGlyphCacheEntry> entries;
    ASSERT_TRUE(readGlyphCacheIndex(data, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].page, GLYPH_CACHE_NO_PAGE);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "cache" / "0.png"));
}

} // namespace
} // namespace quorvel
