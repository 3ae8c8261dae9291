#include "platform/ComposeCacheScope.h"
#include "tests/support/SavedEnvironment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ComposeCacheScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("XCOMPOSECACHE");
        setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    }
    CSavedEnvironment saved { "XCOMPOSECACHE", "XDG_CACHE_HOME" };
    CTempFolder home;
};

TEST_F(ComposeCacheScopeTest, NamesAPrivateFolderOnlyWhileItLives)
{
    const fs::path expected = home.path() / "cache/quorvel/compose";
    {
        CComposeCacheScope scope;
        EXPECT_EQ(environmentVariable("XCOMPOSECACHE"), expected.string());
    }
    EXPECT_EQ(environmentVariable("XCOMPOSECACHE"), std::nullopt) << "a program started later would inherit it";
    // libX11 refuses a folder that others can write; the XDG base folder, missing here, is made too.
    for (const fs::path& folder : { home.path() / "cache", home.path() / "cache/quorvel", expected }) {
        struct stat status;
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // A second start finds the folders in place.
    CComposeCacheScope again;
    EXPECT_EQ(environmentVariable("XCOMPOSECACHE"), expected.string());
}

TEST_F(ComposeCacheScopeTest, LeavesTheUsersChoiceAndMissingFoldersAlone)
{
    setenv("XCOMPOSECACHE", "/srv/compose", 1);
    {
        CComposeCacheScope scope;
        EXPECT_EQ(environmentVariable("XCOMPOSECACHE"), "/srv/compose");
    }
    EXPECT_EQ(environmentVariable("XCOMPOSECACHE"), "/srv/compose");
    EXPECT_FALSE(fs::exists(home.path() / "cache"));

    // A cache folder that cannot be made (a file stands in its way): no variable at all.
    unsetenv("XCOMPOSECACHE");
    home.write("cache", "not a folder");
    CComposeCacheScope scope;
    EXPECT_EQ(environmentVariable("XCOMPOSECACHE"), std::nullopt);
}

} // namespace
} // namespace quorvel
