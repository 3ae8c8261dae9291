// Linux implementation of platform/FolderNameCache.h: the folders are watched through inotify.
#include "platform/FolderNameCache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace quorvel {

namespace {

// Each folder kept holds a descriptor and a watch; saves look names up in the save folder and the
// few folders a script names beneath it, so a handful is plenty, and the least used goes first.
constexpr std::size_t MAX_KEPT_FOLDERS = 16;

// What changes the names in a folder, and the folder's own end.
constexpr uint32_t WATCHED_CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

// File systems on this machine's own disks and memory, whose every change passes through this
// kernel and is reported. A network or user-space file system is changed elsewhere unreported, and
// an overlay is not told of changes made to its layers beneath it.
bool changesAreReported(int folder)
{
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

CFolderNameCache& CFolderNameCache::instance()
{
    static CFolderNameCache cache;
    return cache;
}

std::string CFolderNameCache::find(int folder, const std::string& name)
{
    {
        std::lock_guard lock(mutex);
        if (const CFolder* kept = keptFolder(folder))
            return kept->names.find(name);
    }
    CFolderNames names;
    return names.read(folder) ? names.find(name) : std::string();
}

bool CFolderNameCache::keeps(int folder)
{
    std::lock_guard lock(mutex);
    return keptFolder(folder) != nullptr;
}

CFolderNameCache::CFolder* CFolderNameCache::keptFolder(int folder)
{
    struct stat info {};
    // A removed folder takes no new names: nothing to keep.
    if (reportsFailed || ::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_nlink == 0)
        return nullptr;
    if (reports < 0) {
        reports = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (reports < 0) {
            reportsFailed = true;
            return nullptr;
        }
    }
    applyReportedChanges();
    const CKey key { static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino) };
    auto kept = folders.find(key);
    if (kept == folders.end()) {
        if (!changesAreReported(folder))
            return nullptr;
        if (folders.size() >= MAX_KEPT_FOLDERS)
            forget(std::min_element(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            }));
        CFolder added;
        added.fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (added.fd < 0)
            return nullptr;
        // The watch takes a name: this descriptor's own, which leads to the folder it holds and to
        // no other, whatever was renamed or replaced meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(added.fd);
        added.watch = ::inotify_add_watch(reports, self.c_str(), WATCHED_CHANGES | IN_ONLYDIR);
        if (added.watch < 0) {
            ::close(added.fd);
            return nullptr;
        }
        kept = folders.emplace(key, std::move(added)).first;
    }
    CFolder& found = kept->second;
    found.lastUse = ++lookups;
    // Read after the watch began, so nothing changed in between goes unreported: a change the
    // listing already shows is reported too, and checking its name again changes nothing.
    if (found.stale) {
        if (!found.names.read(found.fd)) {
            forget(kept);
            return nullptr;
        }
        found.stale = false;
    }
    return &found;
}

void CFolderNameCache::applyReportedChanges()
{
    std::map<CKey, std::set<std::string>> changed;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(reports, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                for (auto& [key, folder] : folders)
                    folder.stale = true;
                continue;
            }
            auto kept = std::find_if(folders.begin(), folders.end(),
                                     [event](const auto& folder) { return folder.second.watch == event->wd; });
            if (kept == folders.end())
                continue;
            // The folder was removed, or its file system unmounted: its watch has ended.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                forget(kept);
                continue;
            }
            if (event->len > 0 && !kept->second.stale)
                changed[kept->first].insert(event->name);
        }
    }
    // What a name is now, not what the reports say in turn: a swap of two names by one rename is
    // reported as each leaving and each arriving, in an order that ends with one of them gone.
    for (auto& [key, names] : changed) {
        auto kept = folders.find(key);
        if (kept == folders.end() || kept->second.stale)
            continue;
        CFolder& folder = kept->second;
        for (const std::string& name : names) {
            struct stat info {};
            if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
                folder.names.note(name, true);
            } else if (errno == ENOENT) {
                folder.names.note(name, false);
            } else {
                folder.stale = true;
                break;
            }
        }
    }
}

void CFolderNameCache::forget(std::map<CKey, CFolder>::iterator kept)
{
    // After IN_IGNORED the watch is gone already, and removing it again only fails.
    ::inotify_rm_watch(reports, kept->second.watch);
    ::close(kept->second.fd);
    folders.erase(kept);
}

} // namespace quorvel
