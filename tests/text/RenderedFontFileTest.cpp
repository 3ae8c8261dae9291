/*
 * Checks how the record of one character is found in an rft file and then read as if it were a
 * file of its own. The tests build small files with writeRft in a temporary folder, open a record
 * by character code and compare what comes back. A code is first turned into the position of an
 * 8-byte index entry, and that entry leads to the record. The opening calls return true on
 * failure, so ASSERT_FALSE around them means success. CFontState is shared by the whole process
 * and remembers a charset flag per file name, which ties the tests together unless it is reset.
 */
#include "text/RenderedFontFile.h"

#include "core/FileFactory.h"
#include "tests/support/RftWriter.h"
#include "tests/support/TempFolder.h"
#include "text/FontState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace quorvel {
namespace {

class RenderedFontFileTest : public ::testing::Test {
protected:
    // Reset on both sides of a test, so that it neither sees flags left by an earlier one nor
    // leaves its own behind.
    void SetUp() override { CFontState::instance().reset(); }
    void TearDown() override { CFontState::instance().reset(); }

    std::string put(const std::string& name, const RftFile& file)
    {
        return folder.write(name, writeRft(file)).string();
    }
    // The record the view shows for the code, or "(none)" when it has no entry.
    std::string recordOf(const std::string& path, uint32_t code)
    {
        CRenderedFontFile view(files);
        if (view.openGlyph(path.c_str(), code))
            return "(none)";
        std::string bytes(view.getSize(), '\0');
        // Asks for 10 bytes more than the buffer holds and relies on read stopping at the end of
        // the record; a longer read would write past the string. The resize then keeps only what
        // was really read.
        bytes.resize(view.read(bytes.data(), bytes.size() + 10));
        return bytes;
    }

    CTempFolder folder;
    std::shared_ptr<CFileFactory> files = std::make_shared<CFileFactory>();
};

TEST_F(RenderedFontFileTest, IndexEntriesPerFormat)
{
    struct Case {
        int version;
        bool wideSpace, unicode;
        uint32_t code;
        uint64_t position;
        const char* why;
    };
    // Entries follow the 4-byte magic, and position 0 means no entry. 'A' is 32 codes after '!',
    // the first entry, so 4 + 8 * 32 = 260. ASCII and kana take 94 + 63 = 157 entries, which puts
    // 0x8140 of rft1 at 4 + 8 * 157 = 1260. Double-byte codes are counted straight on without
    // gaps: in rft0, which starts at 0x8141, 0x82A0 is entry 157 + 351 = 508, at 4068.
    const Case cases[] = {
        {0, false, false, 0x41, 260, "A in rft0"},
        {0, false, false, 0x82A0, 4068, "after the ASCII and kana ranges"},
        {0, false, false, 0x8140, 0, "rft0 has no full-width space"},
        {1, true, false, 0x8140, 1260, "rft1 has"},
        {1, true, false, 0x20, 0, "no format has the space"},
        {1, true, false, 0xF9FD, 0, "past the last range"},
        {3, true, false, 0, 4, "rft3 starts with the header"},
        {3, true, false, 0x41, 268, "one entry later than rft1"},
        {3, true, true, 0x3042, 4 + 8 * (1 + 94 + (0x3042 - 0x80)), "Unicode ranges"},
        {3, true, true, 0xD800, 0, "no surrogates"},
        {3, true, true, 0x10000, 0, "nothing beyond the basic plane"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRenderedFontFile::entryPosition(c.version, c.wideSpace, c.unicode, c.code), c.position) << c.why;
}

TEST_F(RenderedFontFileTest, ViewsShowTheRecordsOfEachMagic)
{
    for (const char* magic : {"rft0", "rft1", "rft2"}) {
        const std::string path = put(std::string(magic) + ".rft", {magic, false, {{0x41, "glyph A"}, {0x82A0, "glyph a"}, {0xF9FC, "last"}}});
        EXPECT_EQ(recordOf(path, 0x41), "glyph A") << magic;
        EXPECT_EQ(recordOf(path, 0x82A0), "glyph a") << magic;
        EXPECT_EQ(recordOf(path, 0xF9FC), "last") << magic;
        EXPECT_EQ(recordOf(path, 0x42), "") << magic << ": an entry without record";
        EXPECT_EQ(recordOf(path, 0x20), "(none)") << magic;
        EXPECT_EQ(recordOf(path, 0), "(none)") << magic << ": only rft3 has a header";
        CRenderedFontFile view(files);
        ASSERT_FALSE(view.openGlyph(path.c_str(), 0x41));
        // rft1 and rft2 share version 1, and the flag tells them apart.
        EXPECT_EQ(view.getFormatVersion(), std::string(magic) == "rft0" ? 0 : 1);
        EXPECT_EQ(view.getFormatFlag(), std::string(magic) == "rft2");
    }
    const std::string bad = folder.write("bad.rft", "rft4" + std::string(200000, '\0')).string();
    EXPECT_EQ(recordOf(bad, 0x41), "(none)") << "an unknown magic";
    EXPECT_EQ(recordOf((folder.path() / "missing.rft").string(), 0x41), "(none)");
}

TEST_F(RenderedFontFileTest, NameWithoutExtensionFindsTheFile)
{
    const std::string path = put("Font_24.rft", {"rft1", false, {{0x41, "A"}}});
    EXPECT_EQ(recordOf(path.substr(0, path.size() - 4), 0x41), "A");
}

TEST_F(RenderedFontFileTest, HeaderCharsetChoosesTheRangesOncePerName)
{
    const std::string unicode = put("u.rft", {"rft3", true, {{0, "[FONT]\nCHARSET=UTF-8\n"}, {0x3042, "u+3042"}}});
    EXPECT_EQ(recordOf(unicode, 0x3042), "u+3042");
    // Laid out with the Shift_JIS ranges, where 0x82A0 is entry 1 + 157 + 352 = 510. The Unicode
    // ranges would look for it at entry 1 + 94 + 33312 = 33407, so a wrong choice cannot find this
    // record.
    const std::string lower = put("l.rft", {"rft3", false, {{0, "[FONT]\nCHARSET=utf-8\n"}, {0x82A0, "sjis"}}});
    EXPECT_EQ(recordOf(lower, 0x82A0), "sjis") << "only UTF-8 in capitals selects Unicode";
    EXPECT_EQ(CFontState::instance().rftUtf8Flags.at(unicode), true);
    EXPECT_EQ(CFontState::instance().rftUtf8Flags.at(lower), false);

    // Rewritten while the program runs, with the same layout but a header without CHARSET: the
    // name keeps the ranges it was first read with.
    put("u.rft", {"rft3", true, {{0, "[FONT]\n"}, {0x3042, "u+3042 again"}}});
    // 0x3042 lies in none of the Shift_JIS ranges, so it is found only if the remembered flag wins
    // over the new header.
    EXPECT_EQ(recordOf(unicode, 0x3042), "u+3042 again");
}

TEST_F(RenderedFontFileTest, DamagedIndexEntries)
{
    // A header whose length runs past the end of the file is cut to the file.
    std::string file = writeRft({"rft3", true, {{0, "[FONT]\nCHARSET=UTF-8"}, {0x41, "A"}}});
    // The header is entry 0, at byte 4, and its length fills bytes 8 to 11, low byte first: it
    // becomes 0x7FFFFFFF.
    file[8] = '\xFF';
    file[9] = '\xFF';
    file[10] = '\xFF';
    file[11] = '\x7F';
    const std::string header = folder.write("h.rft", file).string();
    EXPECT_EQ(recordOf(header, 0x41), "A") << "the header still says UTF-8";

    // A record that ends past the end of the file has no glyph.
    std::string cut = writeRft({"rft1", false, {{0x41, "0123456789"}}});
    cut.resize(cut.size() - 3);
    EXPECT_EQ(recordOf(folder.write("c.rft", cut).string(), 0x41), "(none)");

    // An index cut off before the code's entry.
    const std::string shortIndex = folder.write("s.rft", writeRft({"rft1", false, {}, 10})).string();
    EXPECT_EQ(recordOf(shortIndex, 0x82A0), "(none)");
}

TEST_F(RenderedFontFileTest, SeekAndTellStayInTheRecord)
{
    const std::string path = put("v.rft", {"rft1", false, {{0x41, "abcdefgh"}}});
    CRenderedFontFile view(files);
    ASSERT_FALSE(view.openGlyph(path.c_str(), 0x41));
    EXPECT_TRUE(view.open(path.c_str())) << "a view opens only through openGlyph";
    char buffer[16] = {};
    EXPECT_EQ(view.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(view.tell(), 3);
    EXPECT_EQ(view.seek(-10, SEEK_CUR), 0) << "below the record: position unchanged";
    EXPECT_EQ(view.tell(), 3);
    // 3 + 100 is past the 8 bytes of the record. A seek out of bounds still returns 0, so only
    // tell shows that nothing moved.
    EXPECT_EQ(view.seek(100, SEEK_CUR), 0);
    EXPECT_EQ(view.tell(), 3);
    EXPECT_EQ(view.seek(-2, SEEK_END), 0);
    EXPECT_EQ(view.read(buffer, sizeof buffer), 2u) << "never past the record";
    EXPECT_EQ(std::string(buffer, 2), "gh");
    EXPECT_EQ(view.seek(4, SEEK_SET), 0);
    auto copy = view.clone(true);
    EXPECT_EQ(copy->getSize(), 8u);
    EXPECT_EQ(copy->tell(), 4) << "a clone shares the file and the record bounds";
    EXPECT_EQ(view.clone(false)->getSize(), 0u);
    EXPECT_EQ(view.close(), 0);
    EXPECT_EQ(view.close(), -1) << "nothing open any more";
    EXPECT_EQ(view.read(buffer, 1), 0u);
}

} // namespace
} // namespace quorvel
