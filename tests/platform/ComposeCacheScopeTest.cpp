#include "platform/ComposeCacheScope.h"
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

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

class ComposeCacheScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : names)
            saved.emplace_back(name, variable(name));
        unsetenv("XCOMPOSECACHE");
        setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    static constexpr const char* names[] = { "XCOMPOSECACHE", "XDG_CACHE_HOME" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    CTempFolder home;
};

TEST_F(ComposeCacheScopeTest, NamesAPrivateFolderOnlyWhileItLives)
{
    const fs::path expected = home.path() / "cache/quorvel/compose";
    {
        CComposeCacheScope scope;
        EXPECT_EQ(variable("XCOMPOSECACHE"), expected.string());
    }
    EXPECT_EQ(variable("XCOMPOSECACHE"), std::nullopt) << "a program started later would inherit it";
    // libX11 refuses a folder that others can write; the XDG base folder, missing here, is made too.
    for (const fs::path& folder : { home.path() / "cache", home.path() / "cache/quorvel", expected }) {
        struct stat status;
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // A second start finds the folders in place.
    CComposeCacheScope again;
    EXPECT_EQ(variable("XCOMPOSECACHE"), expected.string());
}

TEST_F(ComposeCacheScopeTest, LeavesTheUsersChoiceAndMissingFoldersAlone)
{
    setenv("XCOMPOSECACHE", "/srv/compose", 1);
    {
        CComposeCacheScope scope;
        EXPECT_EQ(variable("XCOMPOSECACHE"), "/srv/compose");
    }
    EXPECT_EQ(variable("XCOMPOSECACHE"), "/srv/compose");
    EXPECT_FALSE(fs::exists(home.path() / "cache"));

    // A cache folder that cannot be made (a file stands in its way): no variable at all.
    unsetenv("XCOMPOSECACHE");
    home.write("cache", "not a folder");
    CComposeCacheScope scope;
    EXPECT_EQ(variable("XCOMPOSECACHE"), std::nullopt);
}

} // namespace
} // namespace quorvel
