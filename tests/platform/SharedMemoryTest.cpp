/*
 * Checks the life of named shared memory blocks by looking at the files that Linux shows for them
 * under /dev/shm. A block is created under a name, opened a second time through that name and
 * mapped by both sides, which must see the same bytes. The name goes away with its creator, unless
 * a newer block has taken it over in the meantime.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Names of this process only, so that test programs running side by side never meet.
std::string uniqueName(const char* what)
{
    return "QuorvelTest_" + std::to_string(::getpid()) + "_" + what;
}

fs::path objectPath(const std::string& name) { return fs::path("/dev/shm") / name; }

TEST(SharedMemoryTest, BlockIsOwnerOnlySharedAndRemovedByItsCreatorOnly)
{
    const std::string name = uniqueName("block");
    auto creator = CSharedMemory::create(name, 4096);
    ASSERT_TRUE(creator);
    struct stat status {};
    ASSERT_EQ(::stat(objectPath(name).c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "no other user may open it";
    EXPECT_EQ(creator->currentSize(), 4096u);

    auto opener = CSharedMemory::open(name);
    ASSERT_TRUE(opener);
    {
        CSharedMemoryView written = creator->map();
        ASSERT_TRUE(written.data());
        // 4090 + 6 = 4096, so the text fills the last six bytes and shows that the mapping reaches
        // the end of the block.
        std::memcpy(written.data() + 4090, "shared", 6);
    }
    CSharedMemoryView read = opener->map();
    ASSERT_EQ(read.size(), 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.data()) + 4090, 6), "shared");

    // The opener goes first, while the creator still lives: the other order could not tell which
    // of them removed the name.
    opener.reset();
    EXPECT_TRUE(fs::exists(objectPath(name))) << "the side that opened it only closes it";
    creator.reset();
    EXPECT_FALSE(fs::exists(objectPath(name))) << "the creator removes the name";
}

TEST(SharedMemoryTest, RefusesBadNamesEmptyBlocksAndMissingObjects)
{
    // In turn: empty, with a slash, a parent folder, with a control character, and longer than the
    // 255 bytes Linux allows in a file name.
    const std::string bad[] = { "", "a/b", "..", "line\nbreak", std::string(300, 'x') };
    for (const std::string& name : bad) {
        EXPECT_FALSE(CSharedMemory::create(name, 64)) << "create: " << name;
        EXPECT_FALSE(CSharedMemory::open(name)) << "open: " << name;
    }
    // The name is a good one, so the size of 0 is what gets refused.
    EXPECT_FALSE(CSharedMemory::create(uniqueName("empty"), 0));
    EXPECT_FALSE(CSharedMemory::open(uniqueName("missing")));
}

// A tool that crashed leaves its block behind; the next one starts on a fresh block, and the old
// owner going away later does not remove the new one's name.
TEST(SharedMemoryTest, ALeftoverIsReplacedAndNotRemovedByItsOldOwner)
{
    const std::string name = uniqueName("leftover");
    auto old = CSharedMemory::create(name, 64);
    ASSERT_TRUE(old);
    // The temporary view lives until the end of the statement, so memset writes through a live
    // mapping. The non-zero bytes would show up below if the old block were reused.
    std::memset(old->map().data(), 0xAB, 64);

    // A size other than the old 64 lets view.size() tell which block the name leads to.
    auto fresh = CSharedMemory::create(name, 128);
    ASSERT_TRUE(fresh);
    auto opened = CSharedMemory::open(name);
    ASSERT_TRUE(opened);
    CSharedMemoryView view = opened->map();
    ASSERT_EQ(view.size(), 128u);
    EXPECT_EQ(view.data()[0], 0) << "the new block starts as zeros";

    // The old owner goes while the name belongs to the fresh block, so it must not remove the name
    // just because it once created it.
    old.reset();
    EXPECT_TRUE(fs::exists(objectPath(name)));
    fresh.reset();
    EXPECT_FALSE(fs::exists(objectPath(name)));
}

TEST(SharedMemoryTest, NeverOpensABlockOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make an object that another user owns";
    const std::string name = uniqueName("foreign");
    auto creator = CSharedMemory::create(name, 64);
    ASSERT_TRUE(creator);
    // Mode bits do not keep root out, so the refusal below has to come from looking at the owner.
    ASSERT_EQ(::chown(objectPath(name).c_str(), 54321, 54321), 0);
    EXPECT_FALSE(CSharedMemory::open(name));
}

} // namespace
} // namespace quorvel
