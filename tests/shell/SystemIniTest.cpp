/*
 * Checks how system.ini becomes the "ini." values in the variable store and the process charset.
 * Most tests write a file into a scratch folder, run the real loader there and read the store; one
 * parses a single line and applies it on top of loaded defaults. The UTF-8 check and the
 * upper-casing are also called directly with raw bytes. Loading changes currentCharset, so the
 * fixture saves it and puts it back.
 */
#include "shell/SystemIni.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/Ini.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class SystemIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDynamicVariables::releaseInstance();
        savedCharset = currentCharset;
        currentCharset = CHARSET_UTF_8;
    }
    void TearDown() override
    {
        CDynamicVariables::releaseInstance();
        currentCharset = savedCharset;
    }
    // Loads a system.ini with the given text (none when text is null) from a scratch game folder.
    void load(const char* text)
    {
        // A null text writes nothing but removes nothing either: a file from an earlier load in
        // the same test would still be read.
        if (text)
            folder.write("system.ini", text);
        folder.enter();
        // Set to UTF-8 before each load, so a Shift_JIS result must come from the loader and not
        // from the previous case.
        currentCharset = CHARSET_UTF_8;
        loadSystemIni();
    }
    CDynamicVariables& store() { return *CDynamicVariables::getInstance(); }

    CTempFolder folder;
    int savedCharset = 0;
};

TEST_F(SystemIniTest, WithoutAFileEveryKeyHasItsDefault)
{
    load(nullptr);
    EXPECT_EQ(store().getInt("ini.Width"), 800);
    EXPECT_EQ(store().getInt("ini.Height"), 600);
    EXPECT_EQ(store().getString("ini.Boot"), "main.vsc");
    EXPECT_EQ(store().getString("ini.Charset"), "SHIFT_JIS");
    EXPECT_EQ(store().getInt("ini.SavePathCSIDL"), -1);
    EXPECT_EQ(store().getInt("ini.FontCacheSize"), 0);
    EXPECT_FALSE(store().getBool("ini.NoSave"));
    EXPECT_EQ(store().getString("ini.PreventMultipleProcess"), "");
    // The default charset is put into force even when there is no file, not just stored as text.
    EXPECT_EQ(currentCharset, CHARSET_SHIFT_JIS);
}

TEST_F(SystemIniTest, ValuesFollowTheNumberBoolAndTextRules)
{
    // A null expectText selects a numeric check, and for ini.Frameless expectNumber is compared as
    // true or false.
    struct Case {
        const char* line;
        const char* key;
        const char* expectText; // null for numbers and bools
        int expectNumber;
        const char* why;
    };
    const Case cases[] = {
        {"WIDTH=", "ini.Width", nullptr, 800, "an empty number keeps the default"},
        {"WIDTH=1280px", "ini.Width", nullptr, 1280, "digits up to the first other character"},
        {"WIDTH=abc", "ini.Width", nullptr, 0, "no digits give 0"},
        {"WIDTH=  -12", "ini.Width", nullptr, -12, "leading blanks and a sign"},
        {"WIDTH=99999999999", "ini.Width", nullptr, 2147483647, "too large clamps to 32 bits"},
        {"FRAMELESS=true", "ini.Frameless", nullptr, 0, "words are not numbers, so false"},
        {"FRAMELESS=1", "ini.Frameless", nullptr, 1, "a non-zero number is true"},
        {"SAVEPATH=", "ini.SavePath", "", 0, "a present empty text is stored"},
        {"BOOT=", "ini.Boot", "", 0, "an empty start-up script stays empty"},
        {"CHARSET=utf-8", "ini.Charset", "UTF-8", 0, "the charset is upper-cased"},
    };
    for (const Case& c : cases) {
        CDynamicVariables::releaseInstance();
        CIni ini;
        // Parsed apart from the loader, so that one line can be laid over fresh defaults. The
        // order below matters: "WIDTH=" can keep 800 only if the defaults are in the store before
        // the section is applied.
        ini.parse((std::string("[WINDOWS]\n") + c.line + "\n").c_str());
        load(nullptr); // the defaults: the scratch folder holds no system.ini
        applySystemIniSection(ini);
        if (c.expectText) {
            EXPECT_EQ(store().getString(c.key), c.expectText) << c.why;
        } else if (std::string(c.key) == "ini.Frameless") {
            EXPECT_EQ(store().getBool(c.key), c.expectNumber != 0) << c.why;
        } else {
            EXPECT_EQ(store().getInt(c.key), c.expectNumber) << c.why;
        }
    }
}

TEST_F(SystemIniTest, CharsetSelectsUtf8OnlyForTheExactName)
{
    // "utf-8" matches because the value is upper-cased first; "UTF8" lacks the hyphen and ends as
    // Shift_JIS, just as "EUC-JP" does.
    const struct {
        const char* value;
        int charset;
    } cases[] = {{"utf-8", CHARSET_UTF_8}, {"UTF-8", CHARSET_UTF_8}, {"UTF8", CHARSET_SHIFT_JIS},
                 {"EUC-JP", CHARSET_SHIFT_JIS}};
    for (const auto& c : cases) {
        CDynamicVariables::releaseInstance();
        load((std::string("[WINDOWS]\nCHARSET=") + c.value + "\n").c_str());
        EXPECT_EQ(currentCharset, c.charset) << c.value;
    }
}

TEST_F(SystemIniTest, OnlyTheExactWindowsSectionCounts)
{
    // Section and key names are case-sensitive: 1024 sits in [windows] and 2 under the key width,
    // so Width keeps its default 800. HEIGHT=1 belongs to another section.
    load("[windows]\nWIDTH=1024\n[OTHER]\nHEIGHT=1\n[WINDOWS]\nwidth=2\nHEIGHT=720\n");
    EXPECT_EQ(store().getInt("ini.Width"), 800);
    EXPECT_EQ(store().getInt("ini.Height"), 720);
}

TEST_F(SystemIniTest, Utf8FilesAreRecognisedByMarkOrContent)
{
    EXPECT_TRUE(isUtf8Text("\xEF\xBB\xBF[WINDOWS]"));
    EXPECT_TRUE(isUtf8Text("TITLE=\xE3\x81\x82"));
    EXPECT_FALSE(isUtf8Text("WIDTH=800")) << "plain ASCII reads the same either way";
    EXPECT_FALSE(isUtf8Text("TITLE=\x82\xA0")) << "Shift_JIS bytes";
    EXPECT_FALSE(isUtf8Text("\xC0\xAF")) << "an overlong form";
    EXPECT_FALSE(isUtf8Text("\xE3\x81")) << "a sequence cut short";

    // A marked UTF-8 file: the mark is not part of the first key.
    load("\xEF\xBB\xBF[WINDOWS]\nSCREEN_SAVER_TITLE=\xE3\x81\x82\n");
    // If the mark were kept, the first line would not read [WINDOWS] exactly and the title would
    // stay empty.
    EXPECT_EQ(store().getString("ini.ScreenSaverTitle"), "\xE3\x81\x82");
}

// The screen saver's title is shown as system.ini wrote it, in the file's own encoding, whatever
// CHARSET says about the scripts: the store keeps it in UTF-8, the form the box shows.
TEST_F(SystemIniTest, TheScreenSaverTitleIsReadInTheFilesOwnEncoding)
{
    // E3 81 82 in UTF-8 and 82 A0 in Shift_JIS are the same character, so both kinds of file must
    // end in the same UTF-8 title.
    const struct {
        const char* file;
        const char* title;
        const char* why;
    } cases[] = {
        {"[WINDOWS]\nSCREEN_SAVER_TITLE=\xE3\x81\x82\n", "\xE3\x81\x82", "a UTF-8 file without CHARSET"},
        {"[WINDOWS]\nCHARSET=UTF-8\nSCREEN_SAVER_TITLE=\xE3\x81\x82\n", "\xE3\x81\x82", "a UTF-8 file for UTF-8 scripts"},
        {"[WINDOWS]\nSCREEN_SAVER_TITLE=\x82\xA0\n", "\xE3\x81\x82", "a Shift_JIS file"},
        {"[WINDOWS]\nCHARSET=UTF-8\nSCREEN_SAVER_TITLE=\x82\xA0\n", "\xE3\x81\x82", "a Shift_JIS file for UTF-8 scripts"},
        {"[WINDOWS]\nSCREEN_SAVER_TITLE=Saver\n", "Saver", "ASCII reads the same either way"},
        {"[WINDOWS]\nWIDTH=640\n", "", "no title: empty"},
    };
    for (const auto& c : cases) {
        // Without the release, the last case could show the title left by the one before it.
        CDynamicVariables::releaseInstance();
        load(c.file);
        EXPECT_EQ(store().getString("ini.ScreenSaverTitle"), c.title) << c.why;
    }
}

TEST_F(SystemIniTest, UpperCasingLeavesMultibyteCharactersAlone)
{
    // "ａ" in Shift_JIS is 82 81: its trail byte is a lower-case letter's code and must stay.
    EXPECT_EQ(toUpperMultibyte("a\x82\x81z", CHARSET_SHIFT_JIS), "A\x82\x81Z");
    EXPECT_EQ(toUpperMultibyte("\xA4\xA2x", CHARSET_EUC_JP), "\xA4\xA2X");
    // The lone byte 80 does not start a UTF-8 character; it is copied by itself and the q after it
    // is still upper-cased.
    EXPECT_EQ(toUpperMultibyte("\xE3\x81\x82q\x80q", CHARSET_UTF_8), "\xE3\x81\x82Q\x80Q");
    EXPECT_EQ(toUpperMultibyte("ab\x82", CHARSET_SHIFT_JIS), "AB") << "a cut-off character ends the copy";
}

} // namespace
} // namespace quorvel
