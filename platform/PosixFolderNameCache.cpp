// Linux implementation of platform/FolderNameCache.h: the folders are watched through inotify.
#include "platform/FolderNameCache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace quorvel {

namespace {

// Each folder kept holds a watch and its names; saves look names up in the save folder and the few
// folders a script names beneath it, so a handful is plenty, and the least used goes first.
constexpr std::size_t MAX_KEPT_FOLDERS = 16;
// Past this many names changed in a folder not looked up meanwhile, reading it again is cheaper
// than checking each.
constexpr std::size_t MAX_CHANGED_NAMES = 1024;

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

// Memory of pages mapped for the kept names (see CFolder). The pool above it asks for chunks that
// grow as the names do, so there are few mappings.
class CMappedMemory : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t) override
    {
        void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return pages;
    }
    void do_deallocate(void* pages, std::size_t bytes, std::size_t) override { ::munmap(pages, bytes); }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
} mappedMemory;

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
    // First, so that a folder removed since it was kept is forgotten before another takes its inode.
    takeReports();
    const CKey key { static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino) };
    auto kept = folders.find(key);
    if (kept == folders.end()) {
        if (!changesAreReported(folder))
            return nullptr;
        if (folders.size() >= MAX_KEPT_FOLDERS)
            forget(std::min_element(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            }));
        // The watch takes a name: the caller's descriptor's own, which leads to the folder it holds
        // and to no other, whatever was renamed or replaced meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(folder);
        const int watch = ::inotify_add_watch(reports, self.c_str(), WATCHED_CHANGES | IN_ONLYDIR);
        if (watch < 0)
            return nullptr;
        try {
            kept = folders.try_emplace(key, &mappedMemory).first;
        } catch (...) {
            ::inotify_rm_watch(reports, watch);
            throw;
        }
        kept->second.watch = watch;
    }
    CFolder& found = kept->second;
    found.lastUse = ++lookups;
    try {
        // What a changed name is now, not what the reports say in turn: a swap of two names by one
        // rename is reported as each leaving and each arriving, in an order that ends with one gone.
        for (const std::string& name : found.changed) {
            struct stat entry {};
            if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
                found.names.note(name, true);
            else if (errno == ENOENT)
                found.names.note(name, false);
            else
                found.stale = true;
        }
        found.changed.clear();
        // Read after the watch began, so nothing changed meanwhile goes unreported: a change the
        // listing already shows is reported too, and checking its name again changes nothing.
        if (found.stale) {
            if (!found.names.read(folder)) {
                forget(kept);
                return nullptr;
            }
            found.stale = false;
        }
    } catch (...) {
        // Memory ran out part way: names half brought up to date are not kept, and the folder's
        // memory goes back for whatever the caller does next.
        forget(kept);
        throw;
    }
    return &found;
}

void CFolderNameCache::takeReports()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(reports, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Reports were lost: every folder is read again.
            if (event->mask & IN_Q_OVERFLOW) {
                for (auto& kept : folders) {
                    kept.second.stale = true;
                    kept.second.changed.clear();
                }
                continue;
            }
            auto kept = std::find_if(folders.begin(), folders.end(),
                                     [event](const auto& folder) { return folder.second.watch == event->wd; });
            if (kept == folders.end())
                continue;
            CFolder& folder = kept->second;
            // The folder was removed, or its file system unmounted: its watch has ended.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                forget(kept);
                continue;
            }
            if (event->len == 0 || folder.stale)
                continue;
            try {
                folder.changed.insert(event->name);
            } catch (const std::bad_alloc&) {
                // The report is read and gone: only reading the folder again finds what it said.
                folder.stale = true;
            }
            if (folder.stale || folder.changed.size() > MAX_CHANGED_NAMES) {
                folder.stale = true;
                folder.changed.clear();
            }
        }
    }
}

void CFolderNameCache::forget(std::map<CKey, CFolder>::iterator kept)
{
    // After IN_IGNORED the watch is gone already, and removing it again only fails.
    ::inotify_rm_watch(reports, kept->second.watch);
    folders.erase(kept);
}

} // namespace quorvel
