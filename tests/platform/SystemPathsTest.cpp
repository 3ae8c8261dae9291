/*
 * Checks where the platform layer says the program, its folder and the user's folders are, and
 * which system version it reports. The parser for user-dirs.dirs is fed strings directly, while
 * the folder lookup runs through the real environment and a file in a temporary home. For that, a
 * fixture saves and clears the variables before a test and puts them back after it, so the
 * machine's own settings neither decide a result nor get lost.
 */
#include "platform/SystemPaths.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(SystemPathsTest, ExecutablePathIsThisProgram)
{
    // The path is compared with /proc/self/exe by file identity, so the test also holds if one of
    // the two goes through a link.
    const std::string path = getExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(programFolder(), fs::path(path).parent_path().string());
}

TEST(SystemPathsTest, VersionIsTen)
{
    // Both start with values other than the expected ones, so the 10 and the 0 must have been
    // written by the call, even though it returns false.
    int major = 0, minor = 1;
    EXPECT_FALSE(getOSVersion(major, minor));
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 0);
}

TEST(SystemPathsTest, UserDirsConfigIsReadStrictly)
{
    struct Case {
        const char* why;
        const char* config;
        const char* expected;
    };
    // A refused value and a missing key give the same empty result.
    const Case cases[] = {
        { "a $HOME path", "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n", "/home/u/Desk top" },
        { "an absolute path, blanks around", "  XDG_DESKTOP_DIR = \"/data/desk\"  \n", "/data/desk" },
        { "$HOME alone", "XDG_DESKTOP_DIR=\"$HOME\"", "/home/u" },
        { "the last line wins", "XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"/b\"\n", "/b" },
        { "an escaped quote", "XDG_DESKTOP_DIR=\"/a\\\"b\"\n", "/a\"b" },
        { "comments and other keys do not count", "# XDG_DESKTOP_DIR=\"/x\"\nXDG_DESKTOP_DIRS=\"/y\"\n", "" },
        { "a relative path is refused", "XDG_DESKTOP_DIR=\"desk\"\n", "" },
        { "$HOMEX is not home", "XDG_DESKTOP_DIR=\"$HOMEX/d\"\n", "" },
        { "an unclosed quote is refused", "XDG_DESKTOP_DIR=\"/a\n", "" },
        { "an unquoted value is refused", "XDG_DESKTOP_DIR=/a\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(userDirFromConfig(c.config, "XDG_DESKTOP_DIR", "/home/u"), c.expected);
    }
}

class SpecialFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values are copied into strings because setenv and unsetenv may invalidate what getenv
        // returned. A variable that was not set gets no entry.
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
        for (const char* name : names)
            unsetenv(name);
        setenv("HOME", home.path().c_str(), 1);
    }
    void TearDown() override
    {
        // Clearing comes first, so that a variable set by the test but absent before it does not
        // outlive it.
        for (const char* name : names)
            unsetenv(name);
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    // A variable that a test sets has to be listed here, or its value leaks into later tests.
    static constexpr const char* names[] = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" };
    std::vector<std::pair<std::string, std::string>> saved;
    CTempFolder home;
};

TEST_F(SpecialFolderTest, FoldersMapToTheXdgFolders)
{
    const std::string h = home.path().string();
    home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"/media/music\"\n");
    setenv("XDG_CACHE_HOME", "relative/cache", 1); // relative: ignored, as the XDG rule says
    struct Case {
        const char* why;
        int csidl;
        std::string expected;
    };
    const Case cases[] = {
        { "documents from user-dirs.dirs", CSIDL_PERSONAL, h + "/Dokumente" },
        { "flags in the high byte are ignored", CSIDL_PERSONAL | 0x8000, h + "/Dokumente" },
        { "shared documents are the user's", CSIDL_COMMON_DOCUMENTS, h + "/Dokumente" },
        { "an absolute user dir", CSIDL_MYMUSIC, "/media/music" },
        { "an unset desktop is ~/Desktop", CSIDL_DESKTOPDIRECTORY, h + "/Desktop" },
        { "other unset user dirs are home", CSIDL_MYPICTURES, h },
        { "application data is the XDG data folder", CSIDL_APPDATA, h + "/.local/share" },
        { "local and shared application data too", CSIDL_COMMON_APPDATA, h + "/.local/share" },
        { "a relative XDG variable falls back to its default", CSIDL_INTERNET_CACHE, h + "/.cache" },
        { "the profile is home", CSIDL_PROFILE, h },
        { "a folder with no counterpart is never empty", 0x03, h + "/.local/share" },
        { "nor is a system folder", 0x25, h + "/.local/share" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(getSpecialFolderPath(c.csidl), c.expected);
    }
    // A second lookup in the same process must follow the changed variable; a folder kept from the
    // first lookup would fail here.
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(getSpecialFolderPath(CSIDL_LOCAL_APPDATA), "/srv/data");
}

} // namespace
} // namespace quorvel
