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

TEST(AtomicFileTest, AStreamTakesTheNameOnlyWhenCommitted)
{
    CTempFolder folder;
    folder.write("dl.dat", "old");
    const CFolderWall wall(folder.path().string());
    {
        CAtomicFile file;
        ASSERT_FALSE(file.open(wall, "dl.dat", ".part"));
        EXPECT_TRUE(file.open(wall, "other.dat")) << "one file at a time";
        EXPECT_FALSE(file.write("ne", 2));
        EXPECT_EQ(folder.read("dl.dat"), "old") << "nothing reaches the name before the commit";
        EXPECT_TRUE(fs::exists(folder.path() / "dl.dat.part"));
    }
    EXPECT_EQ(folder.read("dl.dat"), "old") << "dropped unfinished: abandoned";
    EXPECT_FALSE(fs::exists(folder.path() / "dl.dat.part"));

    CAtomicFile file;
    ASSERT_FALSE(file.open(wall, "dl.dat", ".part"));
    EXPECT_FALSE(file.write("ne", 2));
    EXPECT_FALSE(file.write("w", 1));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(folder.read("dl.dat"), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "dl.dat.part"));
    EXPECT_TRUE(file.write("x", 1)) << "a committed file takes no more bytes";
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(folder.read("dl.dat"), "new");
}

} // namespace
} // namespace quorvel
