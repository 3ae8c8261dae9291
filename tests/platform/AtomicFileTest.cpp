#include "platform/AtomicFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFileTest, ReplacesTheFileAndMakesMissingFolders)
{
    CTempFolder folder;
    const std::string path = (folder.path() / "save" / "deep" / "slot.dat").string();
    ASSERT_FALSE(writeNativeFileAtomically(path, "first", 5));
    ASSERT_FALSE(writeNativeFileAtomically(path, "second!", 7));
    EXPECT_EQ(folder.read("save/deep/slot.dat"), "second!");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(AtomicFileTest, AFailedReplacementKeepsTheOldContentsAndLeavesNoTemporaryFile)
{
    CTempFolder folder;
    // A folder where the file should be: the rename fails after the data was written.
    fs::create_directories(folder.path() / "taken" / "inner");
    const std::string taken = (folder.path() / "taken").string();
    EXPECT_TRUE(writeNativeFileAtomically(taken, "data", 4));
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken" / "inner"));
    EXPECT_FALSE(fs::exists(taken + ".tmp"));

    // A parent that is a file: nothing can be created at all.
    folder.write("plain", "old");
    EXPECT_TRUE(writeNativeFileAtomically((folder.path() / "plain" / "x.dat").string(), "data", 4));
    EXPECT_EQ(folder.read("plain"), "old");
}

} // namespace
} // namespace quorvel
