#include "platform/AtomicFile.h"

#include "platform/FolderWall.h"

#include "tests/support/FullDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UserOpens.h"

#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Gives path a last change seconds ago, without following a link.
void age(const fs::path& path, int seconds)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AtomicFileTest, ReplacesTheFileAndMakesMissingFolders)
{
    CTempFolder folder;
    const CFolderWall save((folder.path() / "save").string(), true);
    ASSERT_FALSE(writeNativeFileAtomically(save, "deep/slot.dat", "first", 5));
    ASSERT_FALSE(writeNativeFileAtomically(save, "deep/slot.dat", "second!", 7));
    EXPECT_EQ(folder.read("save/deep/slot.dat"), "second!");
    EXPECT_EQ(doorTemporariesIn(folder.path() / "save" / "deep"), std::vector<std::string> {});
}

TEST(AtomicFileTest, AFailedWriteKeepsTheOldContentsLeavesNoTemporaryFileAndSaysWhetherAnOldFileStands)
{
    CTempFolder folder;
    const CFolderWall wall(folder.path().string());
    folder.write("plain", "old");
    folder.write("kept.dat", "old");
    // A folder where the file should be: the rename fails after the data was written.
    fs::create_directories(folder.path() / "taken" / "inner");
    const struct {
        const char* why;
        const char* name;
        bool fullDisk;
        bool oldFileKept;
    } cases[] = {
        { "a folder at the name", "taken", false, false },
        { "a parent that is a file: nothing can be made at all", "plain/x.dat", false, false },
        { "a full disk, a file at the name", "kept.dat", true, true },
        { "a full disk, a first write", "new.dat", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        bool kept = !c.oldFileKept;
        {
            std::optional<CFullDisk> full;
            if (c.fullDisk)
                full.emplace();
            EXPECT_TRUE(writeNativeFileAtomically(wall, c.name, "data", 4, &kept));
        }
        EXPECT_EQ(kept, c.oldFileKept);
        EXPECT_EQ(doorTemporariesIn(folder.path()), std::vector<std::string> {});
    }
    EXPECT_TRUE(fs::is_directory(folder.path() / "taken" / "inner"));
    EXPECT_EQ(folder.read("plain"), "old");
    EXPECT_EQ(folder.read("kept.dat"), "old");
    EXPECT_FALSE(fs::exists(folder.path() / "new.dat"));
}

TEST(AtomicFileTest, AStreamTakesTheNameOnlyWhenCommitted)
{
    CTempFolder folder;
    folder.write("dl.dat", "old");
    const CFolderWall wall(folder.path().string());
    {
        CAtomicFile file;
        ASSERT_FALSE(file.open(wall, "dl.dat", CAtomicFile::EKind::DOWNLOAD));
        EXPECT_TRUE(file.open(wall, "other.dat")) << "one file at a time";
        EXPECT_FALSE(file.write("ne", 2));
        EXPECT_EQ(folder.read("dl.dat"), "old") << "nothing reaches the name before the commit";
        const std::vector<std::string> temporaries = doorTemporariesIn(folder.path());
        ASSERT_EQ(temporaries.size(), 1u);
        EXPECT_EQ(fs::path(temporaries[0]).extension(), ".part");
    }
    EXPECT_EQ(folder.read("dl.dat"), "old") << "dropped unfinished: abandoned";
    EXPECT_EQ(doorTemporariesIn(folder.path()), std::vector<std::string> {});

    CAtomicFile file;
    ASSERT_FALSE(file.open(wall, "dl.dat", CAtomicFile::EKind::DOWNLOAD));
    EXPECT_FALSE(file.write("ne", 2));
    EXPECT_FALSE(file.write("w", 1));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(folder.read("dl.dat"), "new");
    EXPECT_EQ(doorTemporariesIn(folder.path()), std::vector<std::string> {});
    EXPECT_TRUE(file.write("x", 1)) << "a committed file takes no more bytes";
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(folder.read("dl.dat"), "new");
}

// Writes of one name at once each have a temporary file of their own, short whatever the name, and
// no write may take the shape of those names for its file.
TEST(AtomicFileTest, EachWriteHasATemporaryNameOfItsOwnThatNoFileMayTake)
{
    CTempFolder folder;
    const CFolderWall wall(folder.path().string());
    const std::string longest(255, 'n');
    CAtomicFile files[3];
    for (CAtomicFile& file : files) {
        ASSERT_FALSE(file.open(wall, longest));
        EXPECT_FALSE(file.write("x", 1));
    }
    const std::vector<std::string> temporaries = doorTemporariesIn(folder.path());
    EXPECT_EQ(std::set<std::string>(temporaries.begin(), temporaries.end()).size(), 3u);
    for (const std::string& name : temporaries)
        EXPECT_LE(name.size(), 30u) << name;
    for (CAtomicFile& file : files)
        EXPECT_FALSE(file.commit()) << "no write fails because of another";
    EXPECT_EQ(folder.read(longest), "x");
    EXPECT_EQ(doorTemporariesIn(folder.path()), std::vector<std::string> {});

    for (const char* name : { ".quorvel-0123456789abcdef.tmp", ".QUORVEL-0123456789ABCDEF.PART" }) {
        SCOPED_TRACE(name);
        bool kept = true;
        EXPECT_TRUE(writeNativeFileAtomically(wall, name, "x", 1, &kept));
        EXPECT_FALSE(kept);
        EXPECT_FALSE(fs::exists(folder.path() / name));
    }
    for (const char* name : { ".quorvel-0123456789abcde.tmp", ".quorvel-0123456789abcdef.tmp.old",
                              "quorvel-0123456789abcdef.tmp", ".quorvel-0123456789abcdeg.part", "x.dat.tmp" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(writeNativeFileAtomically(wall, name, "x", 1)) << "any other name is written";
    }
}

// What a write that never ended left is removed; nothing else is, not even a name of that shape
// that the door did not make as it makes them, or a temporary file still being written.
TEST(AtomicFileTest, TemporaryFilesOfWritesThatNeverEndedAreRemoved)
{
    CTempFolder folder;
    const fs::path root = folder.path();
    // A write still going on whose file has not changed for a while: it holds its lock. (Its
    // opening is this process's first write into the folder, which found nothing to remove yet.)
    const CFolderWall wall(root.string());
    CAtomicFile going;
    ASSERT_FALSE(going.open(wall, "slow.dat", CAtomicFile::EKind::DOWNLOAD));
    ASSERT_FALSE(going.write("slow", 4));
    const std::vector<std::string> goingName = doorTemporariesIn(root);
    ASSERT_EQ(goingName.size(), 1u);
    age(root / goingName[0], 3600);

    const std::string stale = ".quorvel-00000000000000aa.tmp";
    folder.write(stale, "left by a crash");
    age(root / stale, 3600);
    folder.write(".quorvel-00000000000000bb.part", "left by a crash");
    age(root / ".quorvel-00000000000000bb.part", 61);
    const struct {
        const char* why;
        std::string name;
    } kept[] = {
        { "changed a moment ago", ".quorvel-00000000000000cc.tmp" },
        { "in upper case", ".QUORVEL-00000000000000DD.TMP" },
        { "the player's own", "slot.dat.tmp" },
        { "a download's own name", "slot.dat.part" },
        { "another ending", ".quorvel-00000000000000ee.tmp.bak" },
    };
    for (const auto& k : kept) {
        folder.write(k.name, k.why);
        if (k.name != ".quorvel-00000000000000cc.tmp")
            age(root / k.name, 3600);
    }
    fs::create_symlink("slot.dat.tmp", root / ".quorvel-00000000000000f0.tmp");
    age(root / ".quorvel-00000000000000f0.tmp", 3600);
    fs::create_directory(root / ".quorvel-00000000000000f1.tmp");
    age(root / ".quorvel-00000000000000f1.tmp", 3600);


    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CAtomicFile::removeAbandonedTemporaries(fd), 2);
    ::close(fd);

    EXPECT_FALSE(fs::exists(root / stale));
    EXPECT_FALSE(fs::exists(root / ".quorvel-00000000000000bb.part"));
    for (const auto& k : kept)
        EXPECT_EQ(folder.read(k.name), k.why) << k.why;
    EXPECT_TRUE(fs::is_symlink(root / ".quorvel-00000000000000f0.tmp")) << "a link is none of the door's files";
    EXPECT_TRUE(fs::is_directory(root / ".quorvel-00000000000000f1.tmp"));
    EXPECT_FALSE(going.commit()) << "the write still going on ends as it would have";
    EXPECT_EQ(folder.read("slow.dat"), "slow");
}

// A pass looks at a bounded number of names, but the next one goes on where it stopped: over a few
// passes (a start each), the temporary files left anywhere among many names are all removed. On a
// file system that cannot keep where a pass stopped, the first pass looks at every name.
TEST(AtomicFileTest, PassesOverAFolderOfManyNamesReachEveryName)
{
    for (const bool attributesRefused : { false, true }) {
        SCOPED_TRACE(attributesRefused ? "a folder without user attributes" : "a folder that keeps where a pass stopped");
        CTempFolder folder;
        const fs::path root = folder.path();
        std::set<std::string> stale;
        for (int i = 0; i < 200; ++i) {
            folder.write("save" + std::to_string(i) + ".dat", "a save");
            if (i % 20 == 0) {
                char name[40];
                std::snprintf(name, sizeof name, ".quorvel-%016x.tmp", i + 1);
                folder.write(name, "left by a crash");
                age(root / name, 3600);
                stale.insert(name);
            }
        }
        constexpr int NAMES_PER_PASS = 50;
        CAtomicFile::refuseSweepAttributes(attributesRefused);
        std::vector<int> removed;
        // 210 names and the two of the folder itself: five passes of 50 look at every one.
        for (int pass = 0; pass < 5; ++pass) {
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            removed.push_back(CAtomicFile::removeAbandonedTemporaries(fd, NAMES_PER_PASS));
            ::close(fd);
        }
        CAtomicFile::refuseSweepAttributes(false);
        int total = 0;
        for (int count : removed)
            total += count;
        EXPECT_EQ(total, 10);
        if (attributesRefused) {
            EXPECT_EQ(removed[0], 10) << "the first pass";
        }
        EXPECT_EQ(doorTemporariesIn(root), std::vector<std::string> {});
        EXPECT_EQ(folder.read("save199.dat"), "a save");
    }
}


// An ACL as the kernel takes it in its attribute: a little-endian version (2), then a tag, the
// permission bits and an id for each entry, in the kernel's order. 0, or the system's reason.
struct CAclEntry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id = static_cast<uint32_t>(ACL_UNDEFINED_ID);
};

int setAcl(const fs::path& path, const char* attribute, const std::vector<CAclEntry>& entries)
{
    std::vector<unsigned char> bytes { 2, 0, 0, 0 };
    for (const CAclEntry& entry : entries)
        for (uint32_t value : { uint32_t { entry.tag } | uint32_t { entry.permissions } << 16, entry.id })
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return ::setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

// Holds back each open of a file in a folder until it is looked at, so that a test sees the bits a
// file had when it was made, before its maker could change them. Takes root, and a kernel that lets
// this process watch opens; watching() is false without.
class COpenWatch {
public:
    explicit COpenWatch(const fs::path& folder)
        : fd(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE))
    {
        if (fd >= 0 && ::fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~COpenWatch() { stop(); }
    bool watching() const { return fd >= 0; }
    // Lets every open through until one of a door's temporary file; its bits then, or -1 when ended
    // (the pipe's reading end, closed or written by the opener) first.
    int creationModeOfTemporary(int ended)
    {
        while (fd >= 0) {
            pollfd polled[2] = { { fd, POLLIN, 0 }, { ended, POLLIN, 0 } };
            if (::poll(polled, 2, -1) < 0 && errno != EINTR)
                return -1;
            if (!(polled[0].revents & POLLIN)) {
                if (polled[1].revents)
                    return -1;
                continue;
            }
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(fd, buffer, sizeof buffer);
            int mode = -1;
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); length > 0
                 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                if (event->fd < 0)
                    continue;
                struct stat info {};
                char link[40];
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", event->fd);
                std::error_code error;
                const std::string name = fs::read_symlink(link, error).filename().string();
                if (mode < 0 && CAtomicFile::isTemporaryName(name) && ::fstat(event->fd, &info) == 0)
                    mode = static_cast<int>(info.st_mode & 07777);
                const fanotify_response allow { event->fd, FAN_ALLOW };
                EXPECT_EQ(::write(fd, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
                ::close(event->fd);
            }
            if (mode >= 0)
                return mode;
        }
        return -1;
    }
    // Lets every open through from now on. A child just forked stops too: the watch lasts while any
    // process holds it.
    void stop()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd;
};

// The player replaces a file that another user may or may not open: one of a group the player may
// or may not give, one with an ACL of its own, one in a folder whose default ACL names a user, one
// that a link at the name leads to, one closed to the player itself; or no file at all. Each reader
// opens the new file, and its temporary file while it is written, exactly when it opened the old one
// (through the link; the new file, where there was none); nobody else opens either where they could
// not open the old file, the player reads and writes its own, and the temporary file is made open to
// the player alone.
TEST(AtomicFileTest, AReplacedFileAndItsTemporaryFileOpenToWhomTheOldFileOpened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making users and groups takes root";
    constexpr uid_t PLAYER = 4321;
    constexpr uid_t NEIGHBOUR = 4322; // of the folder's group
    constexpr uid_t OWNER = 4323;     // of a file the player replaces
    constexpr uid_t MEMBER = 4324;    // of the file's group alone
    constexpr uid_t NAMED = 4325;     // named by an ACL, of no group of the others
    constexpr uid_t STRANGER = 4326;  // of no group of the others
    constexpr gid_t FOLDER_GROUP = 1600;
    constexpr gid_t FILE_GROUP = 1700;
    struct CReader {
        uid_t user;
        std::vector<gid_t> groups;
        bool opensOldFile;
    };
    const CReader neighbourOut { NEIGHBOUR, { FOLDER_GROUP }, false };
    const CReader memberIn { MEMBER, { FILE_GROUP }, true };
    const CReader memberOut { MEMBER, { FILE_GROUP }, false };
    // Everyone but the player, each measured against what it opened of the old file.
    const std::vector<COpener> others { { NEIGHBOUR, { FOLDER_GROUP } }, { OWNER, { OWNER } }, { MEMBER, { FILE_GROUP } },
        { NAMED, { NAMED } }, { STRANGER, { STRANGER } } };
    enum class EAcl { NONE, FOLDER_DEFAULT_NAMES_READER, FILE_NAMES_READER };
    // What stands at the name: the file, or a link to it in a folder "away" of the mode given, owned
    // by the player (by the file's owner past a closed folder) and of the file's group; or a link to
    // a name in that folder where nothing stands, to itself, or to that folder; or nothing at all.
    enum class EAt { FILE, LINK, LINK_PAST_A_CLOSED_FOLDER, DANGLING_LINK, LINK_LOOP, LINK_TO_FOLDER, NOTHING };
    const struct {
        const char* what;
        uid_t owner;
        mode_t oldMode;
        EAcl acl;
        std::vector<gid_t> playerGroups;
        std::vector<CReader> readers;
        gid_t group;
        mode_t mode;
        EAt at = EAt::FILE;
        mode_t awayMode = 0755;
    } rows[] = {
        { "0640, the player not in its group", PLAYER, 0640, EAcl::NONE, { FOLDER_GROUP }, { neighbourOut },
          FOLDER_GROUP, 0600 },
        { "0664, the player not in its group", PLAYER, 0664, EAcl::NONE, { FOLDER_GROUP },
          { { NEIGHBOUR, { FOLDER_GROUP }, true } }, FOLDER_GROUP, 0644 },
        { "0640, the player in its group", PLAYER, 0640, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP }, { neighbourOut },
          FILE_GROUP, 0640 },
        // Its group had fewer bits than everyone else: everyone else gets no more than the group had.
        { "0604 of another owner, the player not in its group", OWNER, 0604, EAcl::NONE, { FOLDER_GROUP },
          { { MEMBER, { FILE_GROUP }, false } }, FOLDER_GROUP, 0600 },
        { "0640 without an ACL, in a folder whose default ACL names a user", PLAYER, 0640,
          EAcl::FOLDER_DEFAULT_NAMES_READER, { FOLDER_GROUP, FILE_GROUP }, { { NAMED, { NAMED }, false } }, FILE_GROUP,
          0640 },
        // The player's own file, closed to the player: the new one is the player's to read and write.
        { "0400 of the player", PLAYER, 0400, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP }, { memberOut, neighbourOut },
          FILE_GROUP, 0600 },
        { "a link to 0000 of the player", PLAYER, 0000, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP },
          { memberOut, neighbourOut }, FILE_GROUP, 0600, EAt::LINK },
        { "0040 of the player with an ACL naming a user", PLAYER, 0040, EAcl::FILE_NAMES_READER,
          { FOLDER_GROUP, FILE_GROUP }, { { NAMED, { NAMED }, true }, memberIn }, FILE_GROUP, 0640 },
        // A new name: what the umask (022) or the folder's default ACL gives, once the bytes come.
        { "a new name", PLAYER, 0, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP },
          { { NEIGHBOUR, { FOLDER_GROUP }, true }, { STRANGER, { STRANGER }, true } }, FOLDER_GROUP, 0644, EAt::NOTHING },
        { "a new name in a folder whose default ACL names a user", PLAYER, 0, EAcl::FOLDER_DEFAULT_NAMES_READER,
          { FOLDER_GROUP, FILE_GROUP }, { { NAMED, { NAMED }, true }, { STRANGER, { STRANGER }, true } }, FOLDER_GROUP,
          0644, EAt::NOTHING },
        { "0640 with an ACL naming a user", PLAYER, 0640, EAcl::FILE_NAMES_READER, { FOLDER_GROUP, FILE_GROUP },
          { { NAMED, { NAMED }, true } }, FILE_GROUP, 0640 },
        // The bits shown are the ACL's mask; the group's own entry gets nothing.
        { "0640 with an ACL naming a user, the player not in its group", PLAYER, 0640, EAcl::FILE_NAMES_READER,
          { FOLDER_GROUP }, { { NAMED, { NAMED }, true }, neighbourOut }, FOLDER_GROUP, 0640 },
        // The player may not give the file away: it is the player's, who reads and writes it, and its
        // group still reads it.
        { "0040 of another owner that the player reads through its group", OWNER, 0040, EAcl::NONE,
          { FOLDER_GROUP, FILE_GROUP }, { memberIn, neighbourOut }, FILE_GROUP, 0640 },
        { "a link to 0600 in a folder of mode 0700", PLAYER, 0600, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP },
          { memberOut, neighbourOut }, FILE_GROUP, 0600, EAt::LINK, 0700 },
        { "a link to 0644 in a folder of mode 0755", PLAYER, 0644, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP },
          { memberIn, { NEIGHBOUR, { FOLDER_GROUP }, true } }, FILE_GROUP, 0644, EAt::LINK },
        { "a link to 0644 in a folder of mode 0700", PLAYER, 0644, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP },
          { memberOut, neighbourOut }, FILE_GROUP, 0600, EAt::LINK, 0700 },
        { "a link to 0644 in a folder of mode 0750 of its group", PLAYER, 0644, EAcl::NONE,
          { FOLDER_GROUP, FILE_GROUP }, { memberIn, neighbourOut }, FILE_GROUP, 0640, EAt::LINK, 0750 },
        // Its group's members meet the folder's group bits, which keep them out, and not everyone else's.
        { "a link to 0644 in a folder of mode 0701 of its group", PLAYER, 0644, EAcl::NONE,
          { FOLDER_GROUP, FILE_GROUP }, { memberOut }, FILE_GROUP, 0600, EAt::LINK, 0701 },
        { "a link to 0640 with an ACL naming a user", PLAYER, 0640, EAcl::FILE_NAMES_READER,
          { FOLDER_GROUP, FILE_GROUP }, { { NAMED, { NAMED }, true }, memberIn }, FILE_GROUP, 0640, EAt::LINK },
        { "a link to 0640 with an ACL naming a user, in a folder of mode 0750 of its group", PLAYER, 0640,
          EAcl::FILE_NAMES_READER, { FOLDER_GROUP, FILE_GROUP }, { { NAMED, { NAMED }, false }, memberIn }, FILE_GROUP,
          0640, EAt::LINK, 0750 },
        // Nothing could be read there: the player's alone, in the group it makes files in.
        { "a dangling link", PLAYER, 0644, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP }, { memberOut, neighbourOut },
          FOLDER_GROUP, 0600, EAt::DANGLING_LINK },
        { "a link to itself", PLAYER, 0644, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP }, { memberOut, neighbourOut },
          FOLDER_GROUP, 0600, EAt::LINK_LOOP },
        // Whoever lists the folder reads none of the new bytes.
        { "a link to a folder", PLAYER, 0644, EAcl::NONE, { FOLDER_GROUP, FILE_GROUP }, {}, FOLDER_GROUP, 0600,
          EAt::LINK_TO_FOLDER },
        { "a link to 0644 past a folder of mode 0700 of another owner", OWNER, 0644, EAcl::NONE,
          { FOLDER_GROUP, FILE_GROUP }, { memberOut, neighbourOut }, FOLDER_GROUP, 0600, EAt::LINK_PAST_A_CLOSED_FOLDER,
          0700 },
    };
    std::string skipped;
    bool unwatched = false;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CTempFolder folder;
        const fs::path shared = folder.path() / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), PLAYER, FOLDER_GROUP), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
        const fs::path file = shared / "slot.dat";
        const fs::path away = folder.path() / "away";
        fs::create_directory(away);
        ASSERT_EQ(::chown(away.c_str(), r.at == EAt::LINK_PAST_A_CLOSED_FOLDER ? r.owner : PLAYER, FILE_GROUP), 0);
        ASSERT_EQ(::chmod(away.c_str(), r.awayMode), 0);
        const fs::path old = r.at == EAt::FILE ? file
            : r.at == EAt::LINK_LOOP           ? file
            : r.at == EAt::LINK_TO_FOLDER      ? away
                                               : away / "slot.dat";
        if (r.at != EAt::FILE && r.at != EAt::NOTHING)
            fs::create_symlink(old, file);
        if (r.at == EAt::FILE || r.at == EAt::LINK || r.at == EAt::LINK_PAST_A_CLOSED_FOLDER) {
            folder.write(fs::relative(old, folder.path()).string(), "old");
            ASSERT_EQ(::chown(old.c_str(), r.owner, FILE_GROUP), 0);
            ASSERT_EQ(::chmod(old.c_str(), r.oldMode), 0);
        }
        int aclError = 0;
        if (r.acl == EAcl::FOLDER_DEFAULT_NAMES_READER)
            aclError = setAcl(shared, "system.posix_acl_default",
                              { { ACL_USER_OBJ, 7 }, { ACL_USER, 4, NAMED }, { ACL_GROUP_OBJ, 5 }, { ACL_MASK, 5 },
                                { ACL_OTHER, 5 } });
        else if (r.acl == EAcl::FILE_NAMES_READER)
            aclError = setAcl(old, "system.posix_acl_access",
                              { { ACL_USER_OBJ, static_cast<uint16_t>(r.oldMode >> 6 & 7) }, { ACL_USER, 4, NAMED },
                                { ACL_GROUP_OBJ, static_cast<uint16_t>(r.oldMode >> 3 & 7) },
                                { ACL_MASK, static_cast<uint16_t>(r.oldMode >> 3 & 7) },
                                { ACL_OTHER, static_cast<uint16_t>(r.oldMode & 7) } });
        if (aclError == ENOTSUP) {
            skipped += std::string(skipped.empty() ? "" : "; ") + r.what;
            continue;
        }
        ASSERT_EQ(aclError, 0) << std::strerror(aclError);
        // The row's readers, then everyone else but the player, then the player reading and writing.
        std::vector<COpener> openers;
        for (const CReader& reader : r.readers)
            openers.push_back({ reader.user, reader.groups });
        openers.insert(openers.end(), others.begin(), others.end());
        const std::vector<std::string> openedOld = opensOf(openers, { file });
        ASSERT_EQ(openedOld.size(), 1u);
        openers.push_back({ PLAYER, r.playerGroups, O_RDWR });
        // Each reader opens path exactly when it opened the old file, and nobody else opens it who did
        // not open the old file.
        const auto opensAsTheOldFile = [&](const fs::path& path) {
            const std::vector<std::string> opened = opensOf(openers, { path });
            ASSERT_EQ(opened.size(), 1u);
            for (size_t i = 0; i < openers.size() - 1; ++i) {
                const bool reader = i < r.readers.size();
                if (r.at == EAt::NOTHING) {
                    if (reader) {
                        EXPECT_EQ(opened[0][i], r.readers[i].opensOldFile ? 'y' : 'n')
                            << "user " << openers[i].user << ", " << path;
                    }
                    continue;
                }
                if (reader) {
                    EXPECT_EQ(openedOld[0][i], r.readers[i].opensOldFile ? 'y' : 'n')
                        << "user " << openers[i].user << ", the old file";
                }
                if (reader || openedOld[0][i] == 'n') {
                    EXPECT_EQ(opened[0][i], openedOld[0][i]) << "user " << openers[i].user << ", " << path;
                }
            }
            EXPECT_EQ(opened[0].back(), 'y') << "the player's own file";
        };

        // The player's write stops after its bytes until the test has looked at its temporary file.
        int written[2];
        int looked[2];
        ASSERT_EQ(::pipe(written), 0);
        ASSERT_EQ(::pipe(looked), 0);
        COpenWatch watch(shared);
        const pid_t writer = ::fork();
        if (writer == 0) {
            watch.stop();
            ::umask(022);
            if (becomeUser(PLAYER, r.playerGroups))
                _exit(3);
            const CFolderWall wall(shared.string());
            CAtomicFile save;
            if (save.open(wall, "slot.dat") || save.write("new bytes", 9) || ::write(written[1], "w", 1) != 1)
                _exit(1);
            char go = 0;
            _exit(::read(looked[0], &go, 1) == 1 && !save.commit() ? 0 : 1);
        }
        ::close(written[1]);
        ::close(looked[0]);
        if (watch.watching()) {
            EXPECT_EQ(watch.creationModeOfTemporary(written[0]), 0600) << "the temporary file's bits when made";
            watch.stop();
        } else {
            unwatched = true;
        }
        char ready = 0;
        ASSERT_EQ(::read(written[0], &ready, 1), 1) << "the player's write started";
        ::close(written[0]);
        const std::vector<std::string> temporaries = doorTemporariesIn(shared);
        ASSERT_EQ(temporaries.size(), 1u);
        struct stat info {};
        ASSERT_EQ(::stat((shared / temporaries[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, r.mode) << "the temporary file's bits";
        EXPECT_EQ(info.st_gid, r.group);
        opensAsTheOldFile(shared / temporaries[0]);
        EXPECT_EQ(::write(looked[1], "g", 1), 1);
        ::close(looked[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player's write";
        EXPECT_EQ(folder.read("shared/slot.dat"), "new bytes");
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "a link at the name is replaced";
        EXPECT_EQ(info.st_mode & 07777, r.mode) << "the new file's bits";
        EXPECT_EQ(info.st_uid, PLAYER);
        EXPECT_EQ(info.st_gid, r.group);
        opensAsTheOldFile(file);
        if (r.at == EAt::LINK || r.at == EAt::LINK_PAST_A_CLOSED_FOLDER) {
            EXPECT_EQ(folder.read(fs::relative(old, folder.path()).string()), "old") << "not written through";
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "the file system keeps no ACLs: not tried: " << skipped;
    if (unwatched)
        GTEST_SKIP() << "this kernel lets no test watch opens: the temporary files' bits when made not looked at";
}

// A write past the file-size limit fails in this process instead of ending it, but a program it
// starts through the shell, as Lua's os.execute and io.popen do (system, popen), finds the signal at
// its default, as anywhere else.
TEST(AtomicFileTest, AShellThisProcessStartsFindsTheFileSizeSignalAtItsDefault)
{
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &current), 0);
    if (current.sa_handler == SIG_IGN)
        GTEST_SKIP() << "the test itself was started with the signal ignored";
    ASSERT_NE(current.sa_handler, SIG_DFL) << "a write past the limit must not end this process";
    CTempFolder folder;
    const std::string out = (folder.path() / "status").string();
    const std::string command = "grep '^SigIgn:' /proc/$$/status";
    const struct {
        const char* how;
        std::function<std::string()> run;
    } starts[] = {
        { "system", [&] {
             EXPECT_EQ(std::system((command + " > '" + out + "'").c_str()), 0);
             return folder.read("status");
         } },
        { "popen", [&] {
             FILE* pipe = ::popen(command.c_str(), "r");
             std::string text;
             char buffer[256];
             while (pipe && std::fgets(buffer, sizeof buffer, pipe))
                 text += buffer;
             EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0);
             return text;
         } },
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.how);
        const std::string line = start.run();
        ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
        const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
        EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << "the shell's ignored signals: " << line;
    }
}

} // namespace
} // namespace quorvel
