#include "platform/AtomicFile.h"

#include "platform/FolderWall.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFileTest, ReplacesTheFileAndMakesMissingFolders)
{
    CTempFolder folder;
    const CFolderWall save((folder.path() / "save").string(), true);
    ASSERT_FALSE(writeNativeFileAtomically(save, "deep/slot.dat", "first", 5));
    ASSERT_FALSE(writeNativeFileAtomically(save, "deep/slot.dat", "second!", 7));
    EXPECT_EQ(folder.read("save/deep/slot.dat"), "second!");
    EXPECT_FALSE(fs::exists(folder.path() / "save" / "deep" / "slot.dat.tmp"));
}

TEST(AtomicFileTest, AFailedReplacementKeepsTheOldContentsAndLeavesNoTemporaryFile)
{
    CTempFolder folder;
    // A folder where the file should be: the rename fails after the data was written.
    fs::create_directories(folder.path() / "taken" / "inner");
    const CFolderWall wall(folder.path().string());
    EXPECT_TRUE(writeNativeFileAtomically(wall, "taken", "data", 4));
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken" / "inner"));
    EXPECT_FALSE(fs::exists(folder.path() / "taken.tmp"));

    // A parent that is a file: nothing can be created at all.
    folder.write("plain", "old");
    EXPECT_TRUE(writeNativeFileAtomically(wall, "plain/x.dat", "data", 4));
    EXPECT_EQ(folder.read("plain"), "old");
}

} // namespace
} // namespace quorvel
