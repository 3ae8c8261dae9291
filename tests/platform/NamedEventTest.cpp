/*
 * Checks an event that several openers share by name, and who may open or remove it. The event is
 * a named semaphore that appears as a file under /dev/shm, so the tests look at that file directly
 * for its mode, owner and existence. Creator and opener live in one process here, and resetting
 * their handles in a chosen order stands for either side going away.
 */
#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The process id keeps test runs side by side apart, and the suffix keeps the tests of one run
// apart.
std::string uniqueName(const char* what)
{
    return "QuorvelTest_" + std::to_string(::getpid()) + "_" + what;
}

fs::path semaphorePath(const std::string& name) { return fs::path("/dev/shm") / ("sem." + name); }

TEST(NamedEventTest, BehavesAsAnAutoResetEventAcrossOpeners)
{
    const std::string name = uniqueName("event");
    auto creator = CNamedEvent::create(name);
    ASSERT_TRUE(creator);
    struct stat status {};
    ASSERT_EQ(::stat(semaphorePath(name).c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto opener = CNamedEvent::open(name);
    ASSERT_TRUE(opener);

    EXPECT_FALSE(creator->tryWait()) << "made not set";
    EXPECT_TRUE(opener->set());
    EXPECT_TRUE(opener->set());
    EXPECT_TRUE(creator->tryWait());
    EXPECT_FALSE(creator->tryWait()) << "set twice is set once, and a wait resets it";

    opener.reset();
    EXPECT_TRUE(fs::exists(semaphorePath(name))) << "the side that opened it only closes it";
    creator.reset();
    EXPECT_FALSE(fs::exists(semaphorePath(name)));
    EXPECT_FALSE(CNamedEvent::open(name)) << "gone with its creator";
}

TEST(NamedEventTest, ALeftoverIsReplacedNotSetAndNotRemovedByItsOldOwner)
{
    const std::string name = uniqueName("leftover");
    auto old = CNamedEvent::create(name);
    ASSERT_TRUE(old);
    // Left set and not waited for, so a create that reused the old object would hand this set to
    // the new one.
    old->set();
    auto fresh = CNamedEvent::create(name);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->tryWait()) << "a set left by a crashed tool must not look like a message";
    // The old owner goes while the name already belongs to the new event, so its cleanup must
    // leave that name alone.
    old.reset();
    EXPECT_TRUE(CNamedEvent::open(name));
    fresh.reset();
    EXPECT_FALSE(CNamedEvent::open(name));
}

TEST(NamedEventTest, NeverOpensAnEventOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make an object that another user owns";
    const std::string name = uniqueName("foreign");
    auto creator = CNamedEvent::create(name);
    ASSERT_TRUE(creator);
    ASSERT_EQ(::chown(semaphorePath(name).c_str(), 54321, 54321), 0);
    EXPECT_FALSE(CNamedEvent::open(name));
    EXPECT_FALSE(CNamedEvent::open("a/b"));
    // Given back, so that its creator knows it as its own and removes it.
    EXPECT_EQ(::chown(semaphorePath(name).c_str(), 0, 0), 0);
}

} // namespace
} // namespace quorvel
