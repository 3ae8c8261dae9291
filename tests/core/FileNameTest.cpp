/*
 * Checks how a path is split into extension and stem by scanning it character by character, so
 * that a separator or dot inside a two-byte character does not count. The scan depends on the
 * current charset and on whether backslash separates.
 */
#include "core/Charset.h"
#include "core/FileName.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FileName, ExtensionAndStemByMultibyteScanning)
{
    struct Case {
        std::string path;
        std::string extension;
        std::string withoutExtension;
        const char* why;
    };
    // In the last row 2E is no valid Shift_JIS trail byte, but the lead byte 81 alone makes the
    // scan step over two bytes, so the dot is passed by.
    const Case cases[] = {
        { "dir.d/file", "", "dir.d/file", "a dot in a folder name is no extension" },
        { "a/b.c.png", "png", "a/b.c", "the last dot wins" },
        { ".hidden", "hidden", "", "a leading dot starts an extension" },
        { "file.", "", "file", "a final dot gives the empty extension" },
        { "dir\\x.y\\z", "", "dir\\x.y\\z", "backslash separates" },
        { "x.y\x95\\z", "y\x95\\z", "x", "a Shift_JIS trail 0x5C is no separator, so the dot is in the name" },
        { "a\\\x95\\z.ogg", "ogg", "a\\\x95\\z", "multibyte file name" },
        { "\x81.", "", "\x81.", "a trail byte that is a dot is no dot" },
    };
    // currentCharset is global and must be put back for later tests. The loop uses EXPECT only,
    // since a failing ASSERT would return before that.
    int saved = currentCharset;
    currentCharset = CHARSET_SHIFT_JIS;
    for (const Case& c : cases) {
        CFileName name(c.path);
        EXPECT_EQ(name.getExtension(), c.extension) << c.why;
        EXPECT_EQ(name.getWithoutExtension(), c.withoutExtension) << c.why;
        EXPECT_EQ(name.getPath(), c.path);
    }
    currentCharset = saved;
}

TEST(FileName, DerivedClassesMaySplitAtSlashOnly)
{
    struct SlashOnly : CFileName {
        SlashOnly(const std::string& path)
            : CFileName(path)
        {
            backslashIsSeparator = false;
            // The base constructor has already split the path with backslash as a separator, so
            // the changed flag needs a second parse.
            parse();
        }
    };
    SlashOnly name("a/b\\c.d");
    EXPECT_EQ(name.getExtension(), "d");
    CFileName plain("a/b.x\\c");
    EXPECT_EQ(plain.getExtension(), "") << "parsing again gives the same result each time";
    plain.parse();
    EXPECT_EQ(plain.getExtension(), "");
    SlashOnly dotted("a/b.x\\c");
    EXPECT_EQ(dotted.getExtension(), "x\\c");
}

} // namespace
} // namespace quorvel
