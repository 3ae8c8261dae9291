// The names of the folders that names are looked up in without regard to case (the save folder
// above all), kept between lookups, so that a write of a new name costs the same in a folder of
// thousands of files as in an empty one.
//
// A kept listing is trusted only while the kernel reports every change to the folder: each folder
// is watched, and before every lookup the changes reported since are applied, each changed name
// checked again on the disk (so a rename that swaps two names, or events of one name in any order,
// leave the true state). The report of a change is queued within the call that makes it, so any
// change finished before a lookup is seen by it, whichever process or thread made it: the player's
// files, another writer, the write door's own temporary files and its sweep of leftovers. A lost
// report (the queue ran over) reads the folders again.
//
// The folder's modification time cannot stand in for this: it steps with a coarse clock (a few
// milliseconds, two seconds on FAT), so a name made within the step after a listing leaves it
// unchanged, and every write of our own changes it, so a listing would never outlive the next
// save. Where changes cannot be watched (no watch left, a network or user-space file system,
// whose changes made elsewhere are never reported), each lookup reads the folder, as before.
#pragma once

#include "platform/FolderNames.h"

#include <cstdint>
#include <map>
#include <memory_resource>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace quorvel {

class CFolderNameCache {
public:
    // The process's one cache; every lookup goes through it, from any thread.
    static CFolderNameCache& instance();

    // The name on disk that name (one component) means in the folder open at folder, which stays
    // the caller's: CFolderNames::find on the folder as it stands now. Empty when it holds the name
    // in no case, or cannot be read.
    std::string find(int folder, const std::string& name);
    // Whether the names of the folder open at folder are kept between lookups (tests).
    bool keeps(int folder);

    CFolderNameCache(const CFolderNameCache&) = delete;
    CFolderNameCache& operator=(const CFolderNameCache&) = delete;

private:
    // A folder kept: its watch, its names, the names reported changed since they were last checked
    // on the disk, and whether its listing must be read again before use. The names live in memory
    // mapped for them alone, never among the heap's blocks: tens of thousands of small names there,
    // made by whichever thread looked first (the save writer's, as a rule), would sit beneath that
    // thread's own buffers and make the heap grow and shrink again on every save.
    struct CFolder {
        explicit CFolder(std::pmr::memory_resource* upstream) : memory(upstream), names(&memory) { }
        int watch = -1;
        bool stale = true;
        uint64_t lastUse = 0;
        std::set<std::string> changed;
        std::pmr::unsynchronized_pool_resource memory;
        CFolderNames names;
    };
    // A folder is known by its device and inode, whatever descriptor or name reached it.
    using CKey = std::pair<uint64_t, uint64_t>;

    CFolderNameCache() = default;
    // The kept folder open at folder, watched and brought up to date; null where it cannot be kept.
    // The caller holds the lock.
    CFolder* keptFolder(int folder);
    // Takes in the reports queued since the last call.
    void takeReports();
    void forget(std::map<CKey, CFolder>::iterator kept);

    std::mutex mutex;
    // The watches' queue of reports; -1 before the first lookup, and for good when it cannot be made.
    int reports = -1;
    bool reportsFailed = false;
    std::map<CKey, CFolder> folders;
    uint64_t lookups = 0;
};

} // namespace quorvel
