/*
 * Checks that names given to a folder wall reach only what lies beneath its folder, whether they
 * are looked up, read, written or removed. The tests build a real tree with links leading inside
 * and outside, then compare the wall's answers with what the disk holds afterwards. Two of them
 * run both ways of walking a name, chosen by a switch that outlives the wall and so is set before
 * each wall is opened and put back at the end. The last one changes a single folder step by step
 * and expects each lookup to follow.
 */
#include "platform/FolderWall.h"

#include "platform/AtomicFile.h"
#include "platform/FolderNameCache.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Takes over the stream: it is closed here, so the caller must not use it again. A read that
// returns nothing ends the loop, at the end of the file as on an error.
std::string readAll(FILE* stream)
{
    std::string bytes;
    char buffer[256];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, got);
    std::fclose(stream);
    return bytes;
}

// A folder with links that stay inside and links that lead out, beside a folder outside it.
struct CWalledTree {
    CTempFolder root;
    CWalledTree()
    {
        root.write("base/in.txt", "in");
        root.write("base/sub/file.txt", "file");
        root.write("base/Mixed/Case.TXT", "case");
        root.write("outside/secret.txt", "secret");
        const fs::path base = root.path() / "base";
        // A relative target is resolved from the folder the link lies in, not from the working
        // directory, so this one leads to base/sub.
        fs::create_directory_symlink("sub", base / "linkIn");
        fs::create_symlink("sub/file.txt", base / "linkFileIn");
        fs::create_directory_symlink("../outside", base / "linkOut");
        fs::create_symlink(root.path() / "outside" / "secret.txt", base / "linkAbs");
        fs::create_symlink("../outside/secret.txt", base / "fileOut");
        // Points to itself, so following it never arrives anywhere and has to end in an error.
        fs::create_symlink("loop", base / "loop");
        // Leads out only by way of a second link: base/sub/upOut goes to base/linkOut, and that
        // goes to the folder outside. A check of the first target alone would find it still inside
        // base.
        fs::create_directory_symlink("../linkOut", base / "sub" / "upOut");
    }
    std::string base() const { return (root.path() / "base").string(); }
};

// Each name is tried with the kernel's walk and with the component walk that stands in for it.
TEST(FolderWallTest, NamesAreHeldBeneathTheFolderAsTheKernelWalksThem)
{
    using namespace std::string_literals;
    // Being held is about where a name leads, not whether it exists: new/deeper/x.dat is held
    // although there is nothing to read. The names are strings with a length, since some carry a
    // NUL that a plain C string would end at.
    const struct {
        std::string name;
        bool held;
        const char* contents; // what reading gives; null when nothing is read
    } cases[] = {
        { "in.txt", true, "in" },
        { "sub/../in.txt", true, "in" },
        { "./sub//file.txt", true, "file" },
        { "SUB/FILE.txt", true, "file" },
        { "mixed/case.txt", true, "case" },
        { "linkIn/file.txt", true, "file" },
        { "linkIn/../in.txt", true, "in" },
        { "linkFileIn", true, "file" },
        { "new/deeper/x.dat", true, nullptr },
        { "..", false, nullptr },
        { "../outside/secret.txt", false, nullptr },
        { "sub/../../outside/secret.txt", false, nullptr },
        { "linkOut/secret.txt", false, nullptr },
        { "LINKOUT/secret.txt", false, nullptr },
        { "sub/upOut/secret.txt", false, nullptr },
        { "linkAbs", false, nullptr },
        { "fileOut", false, nullptr },
        { "loop", false, nullptr },
        { "/etc/passwd", false, nullptr },
        { "a\xf0/../linkOut/escaped.dat", false, nullptr },
        { "a\x81/../linkOut/x.dat", false, nullptr },
        { "", false, nullptr },
        // The system reads a name up to its NUL: each of these would reach the parent of the folder.
        { "..\0/outside/secret.txt"s, false, nullptr },
        { "..\0/escaped.dat"s, false, nullptr },
        { "..\0/made/x.dat"s, false, nullptr },
        { "in.txt\0/../../outside/secret.txt"s, false, nullptr },
    };
    for (bool componentWalk : { false, true }) {
        // Each way of walking needs a fresh tree, because the writes below replace links such as
        // linkAbs with plain files. In a tree already used, those names would no longer lead out
        // and the rows would expect the wrong answer.
        CWalledTree tree;
        CFolderWall::forceComponentWalk(componentWalk);
        const CFolderWall wall(tree.base());
        ASSERT_TRUE(wall.isOpen());
        for (const auto& c : cases) {
            const std::string what = c.name + (componentWalk ? " (component walk)" : " (openat2)");
            EXPECT_EQ(wall.holds(c.name), c.held) << what;
            int error = 0;
            FILE* stream = wall.openForReading(c.name, &error);
            EXPECT_EQ(stream != nullptr, c.contents != nullptr) << what << ": " << error;
            if (stream) {
                EXPECT_EQ(readAll(stream), c.contents ? c.contents : "(nothing)") << what;
            }
            if (!c.held) {
                EXPECT_NE(error, 0) << what;
            }
        }
        // Writing a name that leads out writes and makes nothing outside; a link that is the name's
        // last component is replaced, which keeps what it points to.
        for (const auto& c : cases)
            if (!c.held)
                writeNativeFileAtomically(wall, c.name, "x", 1);
        EXPECT_EQ(tree.root.read("outside/secret.txt"), "secret");
        // The one entry is secret.txt; a temporary file left behind would be counted too.
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.root.path() / "outside"), {}), 1);
        // The two entries are base and outside.
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.root.path()), {}), 2) << "nothing made beside the folder";
        // This is the first component of one of the refused names. Making parent folders while
        // still walking the name would leave it behind, even though the write itself is refused
        // later.
        EXPECT_FALSE(fs::exists(tree.root.path() / "base" / "a\xf0")) << "no folder is made for a refused name";
    }
    CFolderWall::forceComponentWalk(false);
}

TEST(FolderWallTest, CreatesAndRemovesOnlyBeneathTheFolder)
{
    // Both rounds share this tree, so each must leave it as it found it.
    CWalledTree tree;
    for (bool componentWalk : { false, true }) {
        CFolderWall::forceComponentWalk(componentWalk);
        const CFolderWall wall(tree.base());
        // A write gives a false result on success, and makes the missing folders made and deep on
        // its way.
        ASSERT_FALSE(writeNativeFileAtomically(wall, "made/deep/x.dat", "x", 1));
        EXPECT_EQ(tree.root.read("base/made/deep/x.dat"), "x");
        EXPECT_TRUE(writeNativeFileAtomically(wall, "linkOut/y.dat", "y", 1));
        // Removing returns 0 on success and something else on failure.
        EXPECT_EQ(wall.remove("made/deep/x.dat"), 0);
        EXPECT_NE(wall.remove("linkOut/secret.txt"), 0);
        // Removing a link removes the link, never what it points to.
        EXPECT_EQ(wall.remove("fileOut"), 0);
        EXPECT_EQ(tree.root.read("outside/secret.txt"), "secret");
        // The link just removed is put back, or the next round would have nothing to remove under
        // that name.
        fs::create_symlink("../outside/secret.txt", tree.root.path() / "base" / "fileOut");
        // Without this the next round would find the folders in place and not show that the write
        // makes them.
        fs::remove_all(tree.root.path() / "base" / "made");
    }
    CFolderWall::forceComponentWalk(false);
}

TEST(FolderWallTest, AFolderReachedThroughALinkIsHeldWhereItLeads)
{
    CWalledTree tree;
    fs::create_directory_symlink(tree.root.path() / "base", tree.root.path() / "alias");
    const CFolderWall wall((tree.root.path() / "alias").string());
    EXPECT_TRUE(wall.holds("in.txt"));
    EXPECT_FALSE(wall.holds("../outside/secret.txt"));
    // With the second argument true the wall makes its own folder, here two levels of it; the last
    // check below leaves the argument out and gets a wall that is not open.
    const CFolderWall missing((tree.root.path() / "made" / "here").string(), true);
    EXPECT_TRUE(missing.isOpen());
    EXPECT_TRUE(fs::is_directory(tree.root.path() / "made" / "here"));
    EXPECT_FALSE(CFolderWall((tree.root.path() / "nowhere").string()).isOpen());
}

// The folder's names are kept between writes: each lookup must still see the folder as it stands,
// whoever changed it since, however often, and in whatever way.
TEST(FolderWallTest, ANameOfAnotherCaseIsFoundAsTheFolderStandsNow)
{
    CTempFolder root;
    const fs::path base = root.path();
    const CFolderWall wall(base.string());
    // Gives the spelling the wall settles on for the last component: the one on disk if a name
    // differs only in case, otherwise the one asked for. The folder's descriptor belongs to the
    // caller, so it is closed here.
    auto leafFor = [&wall](const std::string& name) {
        std::string leaf;
        const int parent = wall.openFolderOf(name, leaf, false);
        if (parent >= 0)
            ::close(parent);
        return leaf;
    };
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the next lookup.
    auto make = [&base](const std::string& name) { std::ofstream(base / name) << name; };
    // Reads by the exact spelling and past the wall, so it shows which file on disk was written. A
    // missing file gives an empty string.
    auto bytesOf = [&base](const std::string& name) {
        std::ifstream in(base / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // This lookup has to come first: it is what makes the cache take up the folder's names, which
    // the next check asks about.
    EXPECT_EQ(leafFor("slot.dat"), "slot.dat");
    EXPECT_TRUE(CFolderNameCache::instance().keeps(folder)) << "the rows below must run on kept names";
    ::close(folder);

    // The steps run in order on one folder, and each starts from what the earlier ones left. Upper
    // case sorts before lower case, so SLOT.DAT wins over Slot.dat; once it is removed Slot.dat is
    // found, and after the rename slot.dat comes back just as it was asked for. A step with an
    // empty change only looks up another name.
    const struct {
        const char* why;
        std::function<void()> change;
        const char* name;
        const char* leaf;
    } steps[] = {
        { "the player adds a name of another case", [&] { make("SLOT.DAT"); }, "slot.dat", "SLOT.DAT" },
        { "of two spellings the smallest", [&] { make("Slot.dat"); }, "slot.dat", "SLOT.DAT" },
        { "the player removes the smallest", [&] { fs::remove(base / "SLOT.DAT"); }, "slot.dat", "Slot.dat" },
        { "a rename takes the name away", [&] { fs::rename(base / "Slot.dat", base / "other.dat"); }, "slot.dat",
          "slot.dat" },
        { "and gives the new one", [] { }, "OTHER.DAT", "other.dat" },
        { "a swap of two names keeps both",
          [&] {
              make("Keep.dat");
              // The exchange swaps what the two names stand for in one operation, so both still
              // exist afterwards and both must be found. Names dropped as moved away without being
              // added again would be missed here.
              ASSERT_EQ(::renameat2(AT_FDCWD, (base / "other.dat").c_str(), AT_FDCWD, (base / "Keep.dat").c_str(),
                                    RENAME_EXCHANGE),
                        0);
          },
          "keep.dat", "Keep.dat" },
        { "the other of the swap", [] { }, "OTHER.DAT", "other.dat" },
        { "a name made and removed between two lookups", [&] { make("GONE.DAT"); fs::remove(base / "GONE.DAT"); },
          "gone.dat", "gone.dat" },
        { "another writer of this process, on a thread and a wall of its own",
          [&] {
              // Joined at once, so the file is there before the lookup that follows.
              std::thread([&] {
                  const CFolderWall other(base.string());
                  writeNativeFileAtomically(other, "Made.DAT", "m", 1);
              }).join();
          },
          "made.dat", "Made.DAT" },
        { "a folder made where a name was missing", [&] { fs::create_directory(base / "SUB"); }, "sub", "SUB" },
        // The kernel queues so many reports, and drops the rest: a change in a quiet folder is lost
        // behind the changes of a busy one, and must be found all the same.
        { "a change whose report was lost",
          [&] {
              // Used when the setting cannot be read.
              unsigned limit = 16384;
              if (FILE* setting = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
                  if (std::fscanf(setting, "%u", &limit) != 1)
                      limit = 16384;
                  std::fclose(setting);
              }
              fs::create_directory(base / "busy");
              // Looked up before the files are made, since changes are reported only for a folder
              // that is already being watched.
              EXPECT_EQ(leafFor("busy/x"), "x");
              // One file more than the queue holds, 16385 for a limit of 16384. No lookup runs
              // meanwhile to empty the queue, and each file has a name of its own, so the reports
              // are not merged into one.
              for (unsigned i = 0; i <= limit; ++i)
                  ::close(::open((base / "busy" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
              // Made last, when the queue is already full, so that its report is the one dropped.
              make("LAST.DAT");
          },
          "last.dat", "LAST.DAT" },
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(leafFor(step.name), step.leaf) << step.why;
    }

    // The door writes where the lookup leads: over the name of another case, one file for both.
    ASSERT_FALSE(writeNativeFileAtomically(wall, "keep.dat", "new", 3));
    EXPECT_EQ(bytesOf("Keep.dat"), "new");
    // The test looks for the exact spelling, so a second file beside Keep.dat would show.
    EXPECT_FALSE(fs::exists(base / "keep.dat"));
    ASSERT_FALSE(writeNativeFileAtomically(wall, "SAVED.DAT", "1", 1));
    ASSERT_FALSE(writeNativeFileAtomically(wall, "saved.dat", "2", 1));
    EXPECT_EQ(bytesOf("SAVED.DAT"), "2") << "a name the door itself made a moment ago";
    EXPECT_FALSE(fs::exists(base / "saved.dat"));
}

} // namespace
} // namespace quorvel
