#include "platform/AtomicFile.h"

#include "platform/FileAccessList.h"
#include "platform/FolderWall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace quorvel {

namespace {

constexpr char TEMPORARY_PREFIX[] = ".quorvel-";
constexpr std::size_t TEMPORARY_PREFIX_LENGTH = sizeof TEMPORARY_PREFIX - 1;
constexpr std::size_t TEMPORARY_DIGITS = 16;
// A clash of 64 random bits means a broken random source: a few more draws, then the write fails.
constexpr int NAME_DRAWS = 8;
// A write holds its lock from just after the create to the rename: the lock alone cannot tell a
// file made a moment ago from one whose writer died, the file's age can.
constexpr int64_t ABANDONED_AFTER_SECONDS = 60;
// Where the last pass over a folder stopped (its position in the listing, as decimal text), kept on
// the folder itself: the next start goes on from there, so that over a few starts every name of a
// folder of more names than one pass looks at is looked at. A folder that cannot keep it (a file
// system without user attributes) would have every pass look at the same first names: there a pass
// goes on to the last name instead.
constexpr char SWEEP_RESUME_ATTRIBUTE[] = "user.quorvel.sweep";
// Tests stand for a file system without user attributes.
std::atomic<bool> sweepAttributesRefused { false };
// The folders already looked at in this process; past this many, no more are.
constexpr std::size_t SWEPT_FOLDER_LIMIT = 4096;

// Past the process's file-size limit (ulimit -f) the kernel sends SIGXFSZ, whose default action
// ends the process on the spot: no report, the temporary file left. Caught by a handler that does
// nothing, the write fails with EFBIG like a full disk, and is reported and cleaned up as one. Set as
// soon as the door is loaded, in every program that writes through it, and only where nobody chose
// what the signal does. Caught rather than ignored: every program this one starts (spawnProcess, a
// shell of Lua's os.execute or io.popen) gets the default back at its exec, where an ignored signal
// would stay ignored.
void fileSizeExceeded(int) { }

[[maybe_unused]] const bool fileSizeSignalCaught = [] {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return false;
    struct sigaction caught {};
    caught.sa_handler = fileSizeExceeded;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    return ::sigaction(SIGXFSZ, &caught, nullptr) == 0;
}();

// The writes of this process still under way, so that an end that skips the destructors (the
// display lost) can still remove their temporary files. Once the process ends that way, no
// write starts any more.
struct CUnfinishedWrites {
    std::mutex mutex;
    std::set<CAtomicFile*> files;
    bool ending = false;
};

CUnfinishedWrites& unfinishedWrites()
{
    // Never destroyed: a write may still end on another thread while the process exits.
    static auto* writes = new CUnfinishedWrites;
    return *writes;
}

uint64_t randomBits()
{
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    // Without the kernel's source (early boot, a sandbox): the clock, the process and a counter, which
    // the exclusive create and its redraws make enough.
    static std::atomic<uint64_t> counter { 0 };
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now ^ (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
}

std::string temporaryName(CAtomicFile::EKind kind)
{
    static const char hex[] = "0123456789abcdef";
    std::string name(TEMPORARY_PREFIX);
    const uint64_t bits = randomBits();
    for (std::size_t i = 0; i < TEMPORARY_DIGITS; ++i)
        name += hex[(bits >> (4 * i)) & 15];
    name += kind == CAtomicFile::EKind::DOWNLOAD ? ".part" : ".tmp";
    return name;
}

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isHexDigit(char c)
{
    c = lowered(c);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool equalsLowered(const std::string& text, std::size_t at, const char* lower)
{
    const std::size_t length = std::strlen(lower);
    if (text.size() - at != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (lowered(text[at + i]) != lower[i])
            return false;
    return true;
}

bool hasUpperCase(const std::string& text)
{
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

// A regular file at leaf in folder, the name itself looked at (a link there is no old file).
bool regularFileAt(int folder, const std::string& leaf)
{
    struct stat info {};
    return folder >= 0 && ::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// The temporary file is made open to its owner alone, whatever stands at the name: until it has the
// bits it keeps (takeAttributesOf, before any byte), no other user may open it, since an open made
// then would read every byte written later. Made so in a folder with a default ACL, it takes that ACL
// with a mask of nothing, which opens it to no one either.
constexpr mode_t CREATION_MODE = 0600;

// The path the kernel gives the file or folder open at fd; empty without /proc.
std::string pathOf(int fd)
{
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(4096, '\0');
    const ssize_t length = ::readlink(link, path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/')
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// Who could pass every folder on the way to a file that a link leads to, among the folders that are
// not also on the way to the folder the new file is made in (whoever opens the new file passes
// those too).
enum class EReach { EVERYONE, GROUP, OWNER };

EReach whoReaches(int target, int folder, gid_t group)
{
    const std::string targetPath = pathOf(target);
    const std::string folderPath = pathOf(folder);
    if (targetPath.empty() || folderPath.empty())
        return EReach::OWNER;
    const auto onTheNewFilesWay = [&](const std::string& path) {
        return path == "/" || folderPath == path || folderPath.compare(0, path.size() + 1, path + "/") == 0;
    };
    EReach reach = EReach::EVERYONE;
    for (std::string path = targetPath;;) {
        const std::size_t slash = path.rfind('/');
        path.resize(slash == 0 ? 1 : slash);
        if (onTheNewFilesWay(path))
            return reach;
        // A folder's ACL may keep out users its bits let through: only its owner is sure to pass. So
        // may its owner's or group's bits, which those users meet there instead of everyone else's.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)
            || ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0
            || (errno != ENODATA && errno != ENOTSUP))
            return EReach::OWNER;
        if ((info.st_mode & 0111) == 0111)
            continue;
        if (info.st_gid != group || (info.st_mode & 0110) != 0110)
            return EReach::OWNER;
        reach = EReach::GROUP;
    }
}

// Who may open the bytes a link at leaf leads to: the list of the regular file it leads to, less
// whoever could not reach that file, with its owner and group. A link that leads nowhere (dangling,
// a loop, a folder on the way this process may not pass) or to anything but a regular file had no
// bytes another user could read: the new file is then its owner's alone, and false is returned.
bool readThroughLink(int folder, const std::string& leaf, CFileAccessList& access, uid_t& owner, gid_t& group)
{
    const int target = ::openat(folder, leaf.c_str(), O_PATH | O_CLOEXEC);
    const bool read
        = target >= 0 && access.readFrom(target, folder, leaf, true, owner, group) == CFileAccessList::ERead::READ;
    if (read) {
        const EReach reach = whoReaches(target, folder, group);
        if (reach != EReach::EVERYONE)
            access.narrowToOwner(reach == EReach::GROUP);
    } else {
        access.setOwnerAlone();
    }
    if (target >= 0)
        ::close(target);
    return read;
}

// A new name gets, at the open (atOpen), what a file made there gets: the folder's default ACL, else
// the umask. Otherwise the new file takes what the player set on the one it replaces: who may open it
// (the permission bits and the ACL; an ACL it took from the folder's default goes), and its owner and
// group where this process may give them. Set-id bits are not carried over: the new bytes may come
// from a server. A link at the name is replaced, but its readers read the file it leads to: the new
// file takes that file's, less those who could not reach it (readThroughLink).
// A group the process may not give (one the player is not in) leaves the file in the folder's or the
// player's group, whose members the old file met as everyone else, as its group or as a named group;
// so that group, and everyone else, get no more than each of those had, and no one reads the new
// bytes who could not read the old ones. An owner the process may not give leaves the file the
// player's; the old owner, who could give itself any bits on its file, gains nothing by it. Whoever
// owns the new file reads and writes it, even where the old one was closed to its owner: a save the
// player cannot read back is lost. True on failure, with errno set: the write is then given up
// rather than left open to more users than the old file was.
bool takeAttributesOf(int folder, const std::string& leaf, int file, bool atOpen)
{
    CFileAccessList access;
    uid_t owner = 0;
    gid_t group = 0;
    struct stat old {};
    if (::fstatat(folder, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(old.st_mode)) {
        // A file its owner alone opens keeps the owner and group it was made with.
        if (!readThroughLink(folder, leaf, access, owner, group))
            return access.applyTo(file);
    } else {
        switch (access.readFrom(folder, leaf, owner, group)) {
        case CFileAccessList::ERead::NO_FILE:
            // Again at the commit: what the open gave stands.
            return atOpen && (access.readForNewFileIn(folder) || access.applyTo(file));
        case CFileAccessList::ERead::FAILED:
            return true;
        case CFileAccessList::ERead::READ:
            break;
        }
    }
    struct stat made {};
    if (::fstat(file, &made) != 0)
        return true;
    gid_t given = made.st_gid;
    if (owner != made.st_uid || group != made.st_gid) {
        if (::fchown(file, owner, group) == 0) {
            given = group;
        } else if (owner != made.st_uid && group != made.st_gid && ::fchown(file, static_cast<uid_t>(-1), group) == 0) {
            given = group; // a group of the user's own
        }
    }
    if (given != group)
        access.narrowForAnotherGroup();
    access.letOwnerReadAndWrite();
    return access.applyTo(file);
}

// Where the pass over the folder open at fd is to begin: 0 for the top.
long sweepResumePosition(int fd)
{
    char text[24] = {};
    const ssize_t length = sweepAttributesRefused ? -1 : ::fgetxattr(fd, SWEEP_RESUME_ATTRIBUTE, text, sizeof text - 1);
    if (length <= 0)
        return 0;
    char* end = nullptr;
    errno = 0;
    const long position = std::strtol(text, &end, 10);
    return errno == 0 && end == text + length && position > 0 ? position : 0;
}

// Keeps where the pass stopped for the next one; the top is kept as no position at all. True when
// the folder could not keep it.
bool keepSweepResumePosition(int fd, long position)
{
    if (sweepAttributesRefused)
        return true;
    if (position == 0)
        return ::fremovexattr(fd, SWEEP_RESUME_ATTRIBUTE) != 0 && errno != ENODATA;
    const std::string text = std::to_string(position);
    return ::fsetxattr(fd, SWEEP_RESUME_ATTRIBUTE, text.data(), text.size(), 0) != 0;
}

// The first write into a folder in this process looks for what earlier ones left there.
void removeAbandonedTemporariesOnce(int folder)
{
    static std::mutex mutex;
    static std::set<std::pair<dev_t, ino_t>> swept;
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (swept.size() >= SWEPT_FOLDER_LIMIT || !swept.emplace(info.st_dev, info.st_ino).second)
            return;
    }
    CAtomicFile::removeAbandonedTemporaries(folder);
}

// A temporary file no write holds and that has not changed for a while: the write that made it
// ended without removing it. The name is removed while its lock is held here, and only when it is
// still the file looked at.
bool removeIfAbandoned(int folder, const char* leaf, int64_t now)
{
    const int fd = ::openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && now - static_cast<int64_t>(opened.st_mtime) >= ABANDONED_AFTER_SECONDS
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    const bool removed = abandoned && ::unlinkat(folder, leaf, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

void CAtomicFile::refuseSweepAttributes(bool refused)
{
    sweepAttributesRefused = refused;
}

bool CAtomicFile::isTemporaryName(const std::string& leaf)
{
    if (leaf.size() < TEMPORARY_PREFIX_LENGTH + TEMPORARY_DIGITS)
        return false;
    for (std::size_t i = 0; i < TEMPORARY_PREFIX_LENGTH; ++i)
        if (lowered(leaf[i]) != TEMPORARY_PREFIX[i])
            return false;
    for (std::size_t i = 0; i < TEMPORARY_DIGITS; ++i)
        if (!isHexDigit(leaf[TEMPORARY_PREFIX_LENGTH + i]))
            return false;
    const std::size_t suffix = TEMPORARY_PREFIX_LENGTH + TEMPORARY_DIGITS;
    return equalsLowered(leaf, suffix, ".tmp") || equalsLowered(leaf, suffix, ".part");
}

bool CAtomicFile::namesTemporaryFile(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return isTemporaryName(slash == std::string::npos ? name : name.substr(slash + 1));
}

int CAtomicFile::removeAbandonedTemporaries(int folderFd, int nameLimit)
{
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return 0;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return 0;
    }
    const long resumedAt = sweepResumePosition(listed);
    if (resumedAt != 0)
        ::seekdir(entries, resumedAt);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    int removed = 0;
    // A pass that began partway goes on from the top once it reaches the end, within the same bound.
    bool fromTop = resumedAt == 0;
    for (int looked = 0;;) {
        if (looked == nameLimit) {
            const long stoppedAt = ::telldir(entries);
            // Where the folder cannot keep the position for the next pass, this one goes on to the end.
            if (stoppedAt > 0 && (stoppedAt == resumedAt || !keepSweepResumePosition(listed, stoppedAt)))
                break;
            nameLimit = -1;
        }
        const dirent* entry = ::readdir(entries);
        if (!entry) {
            if (fromTop) {
                // Every name was looked at: the next pass starts at the top.
                if (resumedAt != 0)
                    keepSweepResumePosition(listed, 0);
                break;
            }
            ::rewinddir(entries);
            fromTop = true;
            continue;
        }
        ++looked;
        // Only the shape this door makes, exactly as it makes it (in lower case).
        if (std::strncmp(entry->d_name, TEMPORARY_PREFIX, TEMPORARY_PREFIX_LENGTH) != 0)
            continue;
        const std::string name = entry->d_name;
        if (isTemporaryName(name) && !hasUpperCase(name) && removeIfAbandoned(folderFd, entry->d_name, now))
            ++removed;
    }
    ::closedir(entries);
    return removed;
}

CAtomicFile::~CAtomicFile()
{
    abandon();
}

void CAtomicFile::removeUnfinishedTemporaries()
{
    CUnfinishedWrites& writes = unfinishedWrites();
    std::lock_guard<std::mutex> lock(writes.mutex);
    writes.ending = true;
    // Their owners may go on writing into the open files: nothing of that can take a name now.
    for (const CAtomicFile* file : writes.files)
        ::unlinkat(file->folder, file->temporary.c_str(), 0);
    writes.files.clear();
}

bool CAtomicFile::open(const CFolderWall& wall, const std::string& name, EKind kind)
{
    if (folder >= 0)
        return true;
    oldFileKept = false;
    // Such a name would be taken for a temporary file left behind, or could be one that a write is
    // still filling. The folder wall matches a name only ignoring case, which this test ignores too.
    if (namesTemporaryFile(name)) {
        errno = EINVAL;
        return true;
    }
    // Every step below happens in the folder held here, so the names cannot be redirected meanwhile.
    folder = wall.openFolderOf(name, leaf, true);
    if (folder < 0)
        return true;
    removeAbandonedTemporariesOnce(folder);
    {
        CUnfinishedWrites& writes = unfinishedWrites();
        std::lock_guard<std::mutex> lock(writes.mutex);
        errno = ECANCELED;
        for (int draw = 0; draw < NAME_DRAWS && file < 0 && !writes.ending; ++draw) {
            temporary = temporaryName(kind);
            file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            CREATION_MODE);
            if (file < 0 && errno != EEXIST)
                break;
        }
        if (file >= 0)
            writes.files.insert(this);
    }
    if (file < 0) {
        // Nothing was made: there is no temporary file of this write to remove.
        temporary.clear();
        fail();
        return true;
    }
    // Tells a pass over the folder that this file is being written. A file system without locks
    // still has the minute a file must stand unchanged.
    ::flock(file, LOCK_EX | LOCK_NB);
    if (takeAttributesOf(folder, leaf, file, true)) {
        fail();
        return true;
    }
    return false;
}

bool CAtomicFile::write(const void* data, std::size_t size)
{
    if (file < 0)
        return true;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fail();
            return true;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return false;
}

bool CAtomicFile::commit()
{
    if (file < 0)
        return true;
    // Again: the player may have changed the old file's permissions while this one was written.
    // The lock is held through the rename, so that no pass over the folder takes the file meanwhile.
    // Once the bytes are on the disk, closing has nothing left to report.
    if (takeAttributesOf(folder, leaf, file, false) || ::fsync(file) != 0
        || ::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        fail();
        return true;
    }
    forget();
    ::close(file);
    file = -1;
    // The rename itself becomes durable with the folder that holds the name. EINVAL: a file system
    // that cannot sync a folder has nothing more to write.
    const bool folderSynced = ::fsync(folder) == 0 || errno == EINVAL;
    ::close(folder);
    folder = -1;
    oldFileKept = false;
    return !folderSynced;
}

void CAtomicFile::abandon()
{
    if (file >= 0 || folder >= 0)
        fail();
}

void CAtomicFile::forget()
{
    CUnfinishedWrites& writes = unfinishedWrites();
    std::lock_guard<std::mutex> lock(writes.mutex);
    writes.files.erase(this);
}

void CAtomicFile::fail()
{
    const int reason = errno;
    forget();
    if (folder >= 0 && !temporary.empty() && file >= 0)
        ::unlinkat(folder, temporary.c_str(), 0);
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
    oldFileKept = regularFileAt(folder, leaf);
    if (folder >= 0) {
        ::close(folder);
        folder = -1;
    }
    temporary.clear();
    errno = reason;
}

bool writeNativeFileAtomically(const CFolderWall& folder, const std::string& name, const void* data, std::size_t size,
                               bool* keptOldFile)
{
    CAtomicFile file;
    const bool failed = file.open(folder, name) || file.write(data, size) || file.commit();
    if (keptOldFile)
        *keptOldFile = failed && file.keptOldFile();
    return failed;
}

} // namespace quorvel
