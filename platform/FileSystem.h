// Files and paths as the engine needs them, behind functions free of OS headers.
//
// Paths here are UTF-8 with "/" separators (core converts game names first). Games were made on a
// file system that ignores case, so a path that does not exist as written is matched again
// component by component without regard to ASCII case; the folder listings used for that are
// cached and read again when a folder's modification time changes, or on a miss while that time
// is too recent to tell a later change apart. Native modules are found through the same lookup.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace quorvel {

// The existing path that the given one names, matching each missing component case-insensitively;
// empty when a component is found nowhere. With allowMissingTail the components from the first one
// found nowhere on are kept as given (for files and folders about to be created).
std::string resolveNativePath(const std::string& utf8Path, bool allowMissingTail = false);

// Opens a regular file for binary reading; null for anything else (folders, devices, FIFOs).
// error, when given, tells why: 0 on success, ENOENT when no regular file has that name, else the
// system's reason (EMFILE, EACCES, ...), which callers must not take for the file's absence.
FILE* openNativeFile(const std::string& utf8Path, int* error = nullptr);

// Reads up to n bytes at offset of a file from openNativeFile without moving its position, so
// threads may read one open file at once; fewer only at the end of the file or on an error.
size_t readNativeFileAt(FILE* stream, uint64_t offset, void* buffer, size_t n);

// What tells one state of a file from another: the file replaced or written again has another stamp,
// except a write within the timestamp grain of the stamp's reading, so a stamp read that soon after
// the file's last change proves nothing (unsettled). offset tells apart the pieces of one file that
// callers read as files of their own (archive entries).
struct SNativeFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    uint64_t offset = 0;
    bool settled = false;

    // This stamp, read earlier, shows that the file now stamped now is the same, unchanged since.
    bool provesUnchanged(const SNativeFileStamp& now) const
    {
        return settled && size >= 0 && device == now.device && inode == now.inode && size == now.size
            && modifiedNs == now.modifiedNs && changedNs == now.changedNs && offset == now.offset;
    }
};

// The stamp of a file from openNativeFile; false when the system cannot tell it.
bool getNativeFileStamp(FILE* stream, SNativeFileStamp& stamp);

// Removes a file; a folder is refused. 0 on success.
int removeNativeFile(const std::string& utf8Path);

// Last modification time of a regular file as local calendar time; false when it cannot be examined.
bool getNativeModificationTime(const std::string& utf8Path, struct tm& local);

// Only start-up may change the current folder: the loading thread resolves relative names meanwhile.
// True on failure.
bool setNativeCurrentDirectory(const std::string& utf8Path);

// Forgets every cached folder listing.
void clearNativePathCache();

} // namespace quorvel
