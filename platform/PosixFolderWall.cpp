// POSIX implementation of platform/FolderWall.h.
#include "platform/FolderWall.h"

#include "platform/FileSystem.h"
#include "platform/FolderNameCache.h"
#include "platform/PathComponents.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace quorvel {

namespace {

std::atomic<bool> componentWalkForced { false };
std::atomic<bool> kernelLacksOpenat2 { false };

// As many links as the kernel itself follows in one walk.
constexpr int maxLinkHops = 40;

// The walks below keep and edit the components they have left, so they hold them as strings.
std::vector<std::string> componentStrings(const std::string& name)
{
    const std::vector<std::string_view> parts = pathComponents(name);
    return std::vector<std::string>(parts.begin(), parts.end());
}

std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

int openByKernel(int base, const std::string& name, int flags, mode_t mode)
{
    open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere raced a ".." of the walk, and the kernel asks for another try.
    for (int attempt = 1;; ++attempt) {
        const int fd = static_cast<int>(syscall(SYS_openat2, base, name.c_str(), &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN || attempt == 4)
            return fd;
    }
}

// The walk where openat2 is missing: each folder is opened without following a link, a link is read
// and its target walked in its place, and ".." steps back through the folders this walk opened, never
// through the kernel's idea of the parent, so neither a link nor a folder moved meanwhile leads out.
int openByComponents(int base, const std::string& name, int flags, mode_t mode)
{
    if (!name.empty() && name[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    std::vector<int> walked;
    auto release = [&walked] {
        for (int fd : walked)
            ::close(fd);
    };
    auto fail = [&](int reason) {
        release();
        errno = reason;
        return -1;
    };
    std::deque<std::string> rest;
    for (std::string& part : componentStrings(name))
        rest.push_back(std::move(part));
    int hops = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == ".")
            continue;
        const int at = walked.empty() ? base : walked.back();
        if (part == "..") {
            if (walked.empty())
                return fail(EXDEV);
            ::close(walked.back());
            walked.pop_back();
            continue;
        }
        const bool last = rest.empty();
        const int fd = last ? ::openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
                            : ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int reason = errno;
        if (fd >= 0) {
            struct stat info;
            // With O_PATH and O_NOFOLLOW a link opens as itself: walked like any other link.
            if (!last || !(flags & O_PATH) || ::fstat(fd, &info) != 0 || !S_ISLNK(info.st_mode)) {
                if (!last) {
                    walked.push_back(fd);
                    continue;
                }
                release();
                return fd;
            }
            ::close(fd);
            reason = ELOOP;
        }
        if (reason != ELOOP && reason != ENOTDIR)
            return fail(reason);
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(at, part.c_str(), target, sizeof target);
        if (length < 0)
            return fail(reason);
        if (++hops > maxLinkHops || length == static_cast<ssize_t>(sizeof target))
            return fail(ELOOP);
        if (length == 0)
            return fail(ENOENT);
        if (target[0] == '/')
            return fail(EXDEV);
        const std::vector<std::string> through = componentStrings(std::string(target, static_cast<size_t>(length)));
        rest.insert(rest.begin(), through.begin(), through.end());
    }
    // The name ended on the folder reached ("." or ".." last).
    const int fd = ::openat(walked.empty() ? base : walked.back(), ".", flags | O_CLOEXEC, mode);
    const int reason = errno;
    release();
    errno = reason;
    return fd;
}

// The system calls read a name up to its first NUL byte: "..\0/x" would open "..", which the walk's
// own comparisons do not take for "..". Such a name names nothing here.
bool holdsNul(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

int openBeneath(int base, const std::string& name, int flags, mode_t mode = 0)
{
    if (name.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (holdsNul(name)) {
        errno = EINVAL;
        return -1;
    }
    if (!componentWalkForced && !kernelLacksOpenat2) {
        const int fd = openByKernel(base, name, flags, mode);
        // EPERM: some sandboxes refuse system calls they do not know.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return fd;
        if (errno != EPERM)
            kernelLacksOpenat2 = true;
    }
    return openByComponents(base, name, flags, mode);
}

// The name on disk of component in folder (opened beneath base), as the loose-file lookup picks it;
// empty when there is none in any case. Only a name missing as written comes here, as every new
// file does: the folder's names are kept between lookups, never read whole on every write.
std::string findIgnoringCase(int base, const std::string& folder, const std::string& component)
{
    const int fd = openBeneath(base, folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return {};
    std::string found = CFolderNameCache::instance().find(fd, component);
    ::close(fd);
    return found;
}

// Walks name beneath base: onDisk gets what exists of it as named on disk, missing the components
// from the first one found nowhere. 0, or why the walk failed (EXDEV when it leads out).
int resolveBeneath(int base, const std::string& name, std::string& onDisk, std::vector<std::string>& missing)
{
    onDisk.clear();
    missing.clear();
    if (base < 0)
        return EBADF;
    if (name.empty())
        return ENOENT;
    if (name[0] == '/')
        return EXDEV;
    if (holdsNul(name))
        return EINVAL;
    const std::vector<std::string> parts = componentStrings(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string candidate = join(onDisk, parts[i]);
        int fd = openBeneath(base, candidate, O_PATH);
        if (fd < 0 && errno == ENOENT && parts[i] != "." && parts[i] != "..") {
            const std::string match = findIgnoringCase(base, onDisk, parts[i]);
            if (match.empty() || match == parts[i]) {
                missing.assign(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
                return 0;
            }
            candidate = join(onDisk, match);
            fd = openBeneath(base, candidate, O_PATH);
            if (fd < 0 && errno == ENOENT) {
                missing.assign(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
                return 0;
            }
        }
        if (fd < 0)
            return errno;
        ::close(fd);
        onDisk = std::move(candidate);
    }
    return 0;
}

bool leadsOut(int reason)
{
    return reason == EXDEV || reason == ELOOP;
}

// A name not made yet stays inside when made of plain names only: the folders made for it are new and
// hold no links.
bool isPlain(const std::vector<std::string>& missing)
{
    for (const std::string& part : missing)
        if (part == "..")
            return false;
    return true;
}

// Resolves name beneath base and makes its missing folders (name itself too with wholeName); on
// success path is the name to open.
int prepareToCreate(int base, const std::string& name, std::string& path, bool wholeName = false)
{
    std::vector<std::string> missing;
    if (const int reason = resolveBeneath(base, name, path, missing))
        return reason;
    if (!isPlain(missing))
        return EXDEV;
    const size_t folders = wholeName ? missing.size() : missing.size() - std::min<size_t>(missing.size(), 1);
    for (size_t i = 0; i < folders; ++i) {
        if (missing[i] == ".")
            continue;
        const int parent = openBeneath(base, path.empty() ? "." : path, O_PATH | O_DIRECTORY);
        if (parent < 0)
            return errno;
        const bool made = ::mkdirat(parent, missing[i].c_str(), 0777) == 0 || errno == EEXIST;
        const int reason = errno;
        ::close(parent);
        if (!made)
            return reason;
        path = join(path, missing[i]);
    }
    if (!wholeName && !missing.empty())
        path = join(path, missing.back());
    return 0;
}

} // namespace

CFolderWall::CFolderWall(const std::string& utf8Folder, bool makeMissing)
{
    // Nothing is held, not even plain names: the folder named is not the one the system would open.
    if (holdsNul(utf8Folder)) {
        failure = EINVAL;
        return;
    }
    std::string path = resolveNativePath(utf8Folder.empty() ? "." : utf8Folder, makeMissing);
    if (path.empty()) {
        absent = true;
        failure = ENOENT;
        return;
    }
    // The folder itself may be reached through links: only names below it are held. Its missing folders
    // are made only when it is missing, since every save opens it.
    folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    failure = folder < 0 ? errno : 0;
    if (folder < 0 && errno == ENOENT && makeMissing) {
        // The first folder that could not be made says why (no right to make it, a file in the way).
        int notMade = 0;
        const auto make = [&notMade](const std::string& missing) {
            if (::mkdir(missing.c_str(), 0777) != 0 && errno != EEXIST && notMade == 0)
                notMade = errno;
        };
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            make(path.substr(0, slash));
        make(path);
        folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        failure = folder >= 0 ? 0 : errno == ENOENT && notMade != 0 ? notMade : errno;
    }
    // A folder that cannot be opened (missing, not a folder, no access) holds what a missing one would:
    // plain names, whose writing then fails on its own and is reported as a failed write.
    absent = folder < 0;
}

CFolderWall::~CFolderWall()
{
    if (folder >= 0)
        ::close(folder);
}

bool CFolderWall::wasRemoved() const
{
    // A removed folder lives on in its open descriptors with no name left: no links.
    struct stat info {};
    return folder >= 0 && ::fstat(folder, &info) == 0 && info.st_nlink == 0;
}

bool CFolderWall::holds(const std::string& name, int* why) const
{
    int ignored = 0;
    int& said = why ? *why : ignored;
    said = EXDEV;
    if (holdsNul(name))
        return false;
    if (absent) {
        const bool plain = !name.empty() && name[0] != '/' && isPlain(componentStrings(name));
        said = plain ? 0 : EXDEV;
        return plain;
    }
    std::string onDisk;
    std::vector<std::string> missing;
    const int reason = resolveBeneath(folder, name, onDisk, missing);
    // Other failures (a file where a folder is named, no permission) lead nowhere either; whatever
    // is done with the name fails on its own.
    const bool held = reason == 0 ? isPlain(missing) : reason != EBADF && reason != ENOENT && !leadsOut(reason);
    said = held ? 0 : reason == ELOOP ? ELOOP : EXDEV;
    return held;
}

bool CFolderWall::holdsFolderOf(const std::string& name) const
{
    const size_t slash = name.rfind('/');
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." || holdsNul(name))
        return false;
    if (slash == std::string::npos)
        return true;
    // "/x" names the root's x; "a//x" the x of a.
    const size_t folderEnd = name.find_last_not_of('/', slash);
    return folderEnd != std::string::npos && holds(name.substr(0, folderEnd + 1));
}

FILE* CFolderWall::openForReading(const std::string& name, int* error) const
{
    int ignored = 0;
    int& reason = error ? *error : ignored;
    std::string onDisk;
    std::vector<std::string> missing;
    reason = resolveBeneath(folder, name, onDisk, missing);
    if (reason == 0 && !missing.empty())
        reason = ENOENT;
    if (reason != 0)
        return nullptr;
    // Without blocking, so that a FIFO cannot hang the reader; checked on the opened descriptor.
    const int fd = openBeneath(folder, onDisk, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = errno;
        return nullptr;
    }
    struct stat info;
    reason = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : ENOENT;
    FILE* stream = reason == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (reason == 0)
            reason = errno;
        ::close(fd);
    }
    return stream;
}

int CFolderWall::openFolderOf(const std::string& name, std::string& leaf, bool makeMissing) const
{
    // The last component is taken as it is, not followed: it is what gets replaced or removed.
    const size_t slash = name.rfind('/');
    const std::string folderPart = slash == std::string::npos ? std::string() : name.substr(0, slash);
    leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (holdsNul(name)) {
        errno = EINVAL;
        return -1;
    }
    if (leaf.empty() || leaf == "." || leaf == "..") {
        errno = name.empty() ? ENOENT : EISDIR;
        return -1;
    }
    std::string path;
    if (!folderPart.empty() || (!name.empty() && name[0] == '/')) {
        std::vector<std::string> missing;
        int reason = makeMissing ? prepareToCreate(folder, folderPart.empty() ? "/" : folderPart, path, true)
                                 : resolveBeneath(folder, folderPart.empty() ? "/" : folderPart, path, missing);
        if (reason == 0 && !missing.empty())
            reason = ENOENT;
        if (reason != 0) {
            errno = reason;
            return -1;
        }
    }
    const int parent = openBeneath(folder, path.empty() ? "." : path, O_RDONLY | O_DIRECTORY);
    struct stat info;
    if (parent >= 0 && ::fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        const std::string match = CFolderNameCache::instance().find(parent, leaf);
        if (!match.empty())
            leaf = match;
    }
    return parent;
}

int CFolderWall::remove(const std::string& name) const
{
    std::string leaf;
    const int parent = openFolderOf(name, leaf, false);
    if (parent < 0)
        return -1;
    const int result = ::unlinkat(parent, leaf.c_str(), 0);
    ::close(parent);
    return result;
}

void CFolderWall::forceComponentWalk(bool forced)
{
    componentWalkForced = forced;
}

} // namespace quorvel
