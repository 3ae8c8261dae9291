/*
 * Checks how CIni turns text into a map of sections, each holding keys and values, and how the
 * lookups and trim() behave. parse() takes the text character by character in the charset set
 * beforehand, so a byte that looks like syntax inside a double-byte character is left alone. Keys
 * ahead of the first header go into the section named "". A later parse() on the same object
 * replaces the earlier result.
 */
#include "core/Ini.h"

#include "core/Charset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorvel {
namespace {

using Sections = std::map<std::string, CIni::Section>;

TEST(Ini, ParsesTextIntoSections)
{
    struct Case {
        const char* text;
        // The whole map is compared, so a surplus section fails too. The "" section is listed in
        // each case because it exists even when no key belongs there.
        Sections expected;
        const char* why;
    };
    // In the header that holds a line break the carriage return is dropped: [Wi\r\nn] names the
    // section Wi\nn.
    const Case cases[] = {
        { "a=1\n[S]\nb = 2 \n; note\nc=x;y\n",
            { { "", { { "a", "1" } } }, { "S", { { "b", "2" }, { "c", "x;y" } } } },
            "keys before a header belong to \"\"; \";\" is a comment only at line start" },
        { "[S]\na=1\n[T]\nb=2\n[S]\nc=3\n",
            { { "", {} }, { "S", { { "c", "3" } } }, { "T", { { "b", "2" } } } },
            "a repeated header replaces the section" },
        { "k\\=e=v\n[a\\]b]\nx=1", { { "", { { "k=e", "v" } } }, { "a]b", { { "x", "1" } } } },
            "backslash escapes in keys and section names" },
        { "\tkey  = value\r\n", { { "", { { "key", "value" } } } }, "keys and values are trimmed" },
        { "k=v", { { "", { { "k", "v" } } } }, "last line without a line feed" },
        { "k", { { "", { { "k", "" } } } }, "last line without \"=\"" },
        { "k=1\nk=2\n", { { "", { { "k", "2" } } } }, "a key set twice keeps the last value" },
        { "p=a\\b;c=d\n", { { "", { { "p", "a\\b;c=d" } } } }, "values have no escapes and no comments" },
        { "=v\n", { { "", { { "=v", "" } } } }, "\"=\" at line start is a key character" },
        { "a\nb=2\n[S]\nc=3\n", { { "", { { "a", "" }, { "b", "2" } } }, { "S", { { "c", "3" } } } },
            "a line without \"=\" ends at its line feed and does not swallow the next lines" },
        { "a\\\nb=1\n", { { "", { { "a\nb", "1" } } } }, "an escaped line feed continues the key" },
        { "[Wi\r\nn]\n", { { "", {} }, { "Wi\nn", {} } }, "a line feed inside a header is part of its name" },
        { "k=v\\", { { "", { { "k", "v\\" } } } }, "a backslash ending a value is kept" },
        { "k\\", { { "", { { "k", "" } } } }, "a backslash ending the text in a key ends the text" },
        { "[S", { { "", {} }, { "S", {} } }, "an unterminated header still names the section" },
        { "[\\\x83\x5D]\nx=1", { { "", {} }, { "\x83\x5D", { { "x", "1" } } } },
            "an escaped double-byte character in a header is taken whole: its trail byte \"]\" ends nothing" },
        { "", { { "", {} } }, "empty text" },
    };
    for (const Case& c : cases) {
        CIni ini;
        // Has to be set before parse(): without a double-byte charset the 5D in the bytes 83 5D
        // would be a plain "]" and end the header.
        ini.charset = CHARSET_SHIFT_JIS;
        ini.parse(c.text);
        EXPECT_EQ(ini.sections, c.expected) << c.why;
    }
}

// Bytes 5C and 5D are the backslash and "]" on their own but can be the second half of a Shift_JIS
// character. Read byte by byte, 95 5C in front of "=" would escape the sign, and the key would
// swallow it together with the value.
TEST(Ini, MultibyteCharactersAreTakenWhole)
{
    struct Case {
        int charset;
        std::string text;
        std::string key;
        std::string value;
        const char* why;
    };
    const Case cases[] = {
        { CHARSET_SHIFT_JIS, "\x95\x5C=1\n", "\x95\x5C", "1", "Shift_JIS key ending in byte 5C keeps the character" },
        { CHARSET_SHIFT_JIS, "k\x95\x5C=\x95\x5C\n", "k\x95\x5C", "\x95\x5C", "trail byte 5C inside a key and a value" },
        { CHARSET_SHIFT_JIS, "k=\x82\xA0 \n", "k", "\x82\xA0", "trailing space after a multibyte value is trimmed" },
        { CHARSET_SHIFT_JIS, "\x81\x5D=1", "\x81\x5D", "1", "trail byte \"]\" is no syntax; last line without line feed" },
        { CHARSET_EUC_JP, "\xA4\xA2=\xA4\xA2", "\xA4\xA2", "\xA4\xA2", "EUC-JP key and value" },
        { CHARSET_UTF_8, "\xE3\x81\x82=\xE3\x81\x84\r\n", "\xE3\x81\x82", "\xE3\x81\x84", "UTF-8 key and value" },
        { CHARSET_UTF_8, "k=\xE3\x81", "k", "\xE3\x81", "a character cut by the end of the text ends there" },
        { CHARSET_SHIFT_JIS, "k\\\x95\x5C=v\n", "k\x95\x5C", "v",
          "an escaped double-byte character is taken whole: its trail byte 5C escapes nothing" },
    };
    for (const Case& c : cases) {
        CIni ini;
        ini.charset = c.charset;
        ini.parse(c.text.c_str());
        // The extra parentheses keep the commas of the braced map from being split into macro
        // arguments.
        EXPECT_EQ(ini.sections, (Sections { { "", { { c.key, c.value } } } })) << c.why;
    }

    // In a comment a multibyte character is skipped whole, so its trail byte is no line feed
    // either way; the Shift_JIS header text with a 5C trail byte names its section exactly.
    CIni ini;
    ini.charset = CHARSET_SHIFT_JIS;
    // Read byte by byte, the 5C in the header would escape the closing "]" and the lookup below
    // would find no such section.
    ini.parse("[\x95\x5C]\n;\x95\x5C\nk=v\n");
    EXPECT_EQ(ini.getValue("\x95\x5C", "k"), "v");
}

// getValue() gives the empty text for an absent section or key, so a caller cannot tell absent
// from empty; getWindowsValue() reads the WINDOWS section and takes its fallback from the caller.
TEST(Ini, LookupsOfAbsentEntriesGiveDefaults)
{
    CIni ini;
    ini.parse("[WINDOWS]\nTitle=Demo\n[S]\nk=v\n");
    EXPECT_EQ(ini.getValue("S", "k"), "v");
    EXPECT_EQ(ini.getValue("S", "missing"), "");
    EXPECT_EQ(ini.getValue("missing", "k"), "");
    EXPECT_EQ(ini.getWindowsValue("Title", "x"), "Demo");
    EXPECT_EQ(ini.getWindowsValue("Width", "640"), "640");

    // Title stands in the "" section here, which getWindowsValue() does not fall back to.
    CIni noWindows;
    noWindows.parse("Title=Demo\n");
    EXPECT_EQ(noWindows.getWindowsValue("Title", "dflt"), "dflt");

    // parse replaces everything read before.
    ini.parse("a=1");
    EXPECT_EQ(ini.getValue("S", "k"), "");
}

// Trimming goes by whole characters of the charset. In Shift_JIS the lead byte 81 claims the space
// after it, while under charset 9 the same space is cut off.
TEST(Ini, TrimKeepsMultibyteCharacters)
{
    struct Case {
        int charset;
        std::string text;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        { CHARSET_SHIFT_JIS, " \t a b \r\n", "a b", "both ends, inner space kept" },
        { CHARSET_SHIFT_JIS, "   ", "", "only spaces" },
        { CHARSET_SHIFT_JIS, "x\x81 ", "x\x81 ", "a space taken as a trail byte is part of the character" },
        { CHARSET_UTF_8, "\xE3\x81\x82 ", "\xE3\x81\x82", "UTF-8 character, then a space" },
        { 9, "x\x81 ", "x\x81", "a single-byte charset trims every space" },
    };
    for (const Case& c : cases) {
        CIni ini;
        ini.charset = c.charset;
        EXPECT_EQ(ini.trim(c.text), c.expected) << c.why;
    }
}

} // namespace
} // namespace quorvel
