// POSIX implementation of platform/FileSystem.h.
#include "platform/FileSystem.h"

#include "platform/FolderNames.h"
#include "platform/PathComponents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvel {
namespace {

struct FolderListing {
    timespec modified {};
    // Read when the folder's time was at least a timestamp grain old: anything added after that
    // reading gives the folder a later time, so an unchanged time proves the listing current.
    bool settled = false;
    CFolderNames names;
};

// Game folders are few; the bound only keeps a walk over a hostile tree from growing the cache forever.
constexpr size_t maxCachedFolders = 4096;

// The coarsest step of a folder's modification time: FAT's 2 seconds (a coarse kernel clock
// steps far finer). Files created within one step of a reading leave the folder's time unchanged.
constexpr int64_t timestampGrainNs = 2'000'000'000;

std::mutex listingMutex;
std::unordered_map<std::string, FolderListing> listings;

bool readListing(const std::string& folder, FolderListing& listing)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool read = listing.names.read(fd);
    close(fd);
    return read;
}

int64_t nanoseconds(const timespec& time)
{
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The name on disk of component inside folder, or empty when there is none in any case.
std::string findInFolder(const std::string& folder, const std::string& component)
{
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    std::lock_guard lock(listingMutex);
    auto found = listings.find(folder);
    const bool known = found != listings.end();
    if (!known) {
        if (listings.size() >= maxCachedFolders)
            listings.clear();
        found = listings.emplace(folder, FolderListing {}).first;
    }
    FolderListing& listing = found->second;
    auto lookUp = [&] { return listing.names.find(component); };
    auto reread = [&]() {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        if (!readListing(folder, listing))
            return false;
        listing.modified = info.st_mtim;
        listing.settled = nanoseconds(now) - nanoseconds(info.st_mtim) >= timestampGrainNs;
        return true;
    };
    const bool sameTime = known && listing.modified.tv_sec == info.st_mtim.tv_sec
        && listing.modified.tv_nsec == info.st_mtim.tv_nsec;
    if (!sameTime && !reread()) {
        listings.erase(found);
        return {};
    }
    std::string onDisk = lookUp();
    // A young listing is trusted for hits only: a miss reads the folder again, as the name may
    // have been created since within the same timestamp step.
    if (onDisk.empty() && sameTime && !listing.settled) {
        if (!reread()) {
            listings.erase(found);
            return {};
        }
        onDisk = lookUp();
    }
    return onDisk;
}

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Opens a path exactly as given, with the access flags and stream mode asked for; refuses anything
// but a regular file. Opening without blocking keeps a FIFO (with no writer, or no reader) from
// hanging the caller, and the check runs on the opened descriptor, not the name.
// errno tells why it failed; something that is not a regular file counts as absent (ENOENT).
FILE* openRegular(const std::string& path, int flags, const char* streamMode)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info;
    int reason = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : ENOENT;
    if (reason != 0) {
        close(fd);
        errno = reason;
        return nullptr;
    }
    // O_NONBLOCK has no effect on regular files, so it can stay set.
    FILE* stream = fdopen(fd, streamMode);
    if (!stream) {
        reason = errno;
        close(fd);
        errno = reason;
    }
    return stream;
}

// The component walk of resolveNativePath, for callers that already know the path does not exist as written.
std::string resolveByComponents(const std::string& utf8Path, bool allowMissingTail)
{
    std::string result = utf8Path[0] == '/' ? "/" : "";
    for (const std::string_view part : pathComponents(utf8Path)) {
        const std::string component(part);
        if (component == "." || component == "..") {
            result = join(result, component);
            continue;
        }
        std::string onDisk = findInFolder(result.empty() ? "." : result, component);
        if (onDisk.empty()) {
            if (!allowMissingTail)
                return {};
            // Keep what does not exist yet as written, including any trailing separator.
            result = join(result, utf8Path.substr(static_cast<size_t>(part.data() - utf8Path.data())));
            return result;
        }
        result = join(result, onDisk);
    }
    return result;
}

} // namespace

std::string resolveNativePath(const std::string& utf8Path, bool allowMissingTail)
{
    if (utf8Path.empty())
        return {};
    struct stat info;
    if (stat(utf8Path.c_str(), &info) == 0)
        return utf8Path;
    return resolveByComponents(utf8Path, allowMissingTail);
}

FILE* openNativeFile(const std::string& utf8Path, int* error)
{
    int ignored = 0;
    int& reason = error ? *error : ignored;
    reason = ENOENT;
    if (utf8Path.empty())
        return nullptr;
    FILE* stream = openRegular(utf8Path, O_RDONLY, "rb");
    if (!stream && (errno == ENOENT || errno == ENOTDIR)) {
        std::string resolved = resolveByComponents(utf8Path, false);
        if (resolved.empty() || resolved == utf8Path)
            return nullptr;
        stream = openRegular(resolved, O_RDONLY, "rb");
    }
    // A name too long for this system names no file here either.
    reason = stream ? 0 : errno == ENOTDIR || errno == ENAMETOOLONG ? ENOENT : errno;
    return stream;
}

size_t readNativeFileAt(FILE* stream, uint64_t offset, void* buffer, size_t n)
{
    const int fd = fileno(stream);
    size_t done = 0;
    while (done < n && offset + done <= uint64_t(INT64_MAX)) {
        ssize_t got = pread(fd, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

bool getNativeFileStamp(FILE* stream, SNativeFileStamp& stamp)
{
    struct stat info;
    timespec now;
    if (!stream || fstat(fileno(stream), &info) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    stamp = SNativeFileStamp {};
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modifiedNs = nanoseconds(info.st_mtim);
    stamp.changedNs = nanoseconds(info.st_ctim);
    stamp.settled = nanoseconds(now) - std::max(stamp.modifiedNs, stamp.changedNs) >= timestampGrainNs;
    return true;
}

int removeNativeFile(const std::string& utf8Path)
{
    std::string resolved = resolveNativePath(utf8Path);
    // unlink, not remove: removing a file must never take an empty folder of that name with it.
    return resolved.empty() ? -1 : unlink(resolved.c_str());
}

bool getNativeModificationTime(const std::string& utf8Path, struct tm& local)
{
    std::string resolved = resolveNativePath(utf8Path);
    struct stat info;
    if (resolved.empty() || stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    time_t seconds = info.st_mtim.tv_sec;
    return localtime_r(&seconds, &local) != nullptr;
}

bool setNativeCurrentDirectory(const std::string& utf8Path)
{
    std::string resolved = resolveNativePath(utf8Path);
    if (resolved.empty() || chdir(resolved.c_str()) != 0)
        return true;
    // Cached listings are keyed by relative folder names, which now mean other folders.
    clearNativePathCache();
    return false;
}

void clearNativePathCache()
{
    std::lock_guard lock(listingMutex);
    listings.clear();
}

} // namespace quorvel
