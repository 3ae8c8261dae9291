// The one door every file the program writes goes through. The bytes go to a temporary file made
// anew beside the file, reach the disk, and only then take the file's name; the folder that holds
// the name then reaches the disk too. So a crash, a full disk or a failed download never leaves the
// file half written, and whatever stood at either name (a link, a hard link to a file elsewhere, a
// FIFO) is replaced, never written through.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

class CFolderWall;

// A file written in pieces, for writers that do not hold it whole (downloads, copies). A file
// neither committed nor abandoned is abandoned when the object goes away.
class CAtomicFile {
public:
    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Starts writing name (UTF-8, "/" separators) beneath folder: its missing folders are made, and
    // "<name><temporarySuffix>" is made new beside it, whatever stood at that name removed first.
    // True on failure (also for a name that leads out of folder, or a file already open here).
    bool open(const CFolderWall& folder, const std::string& name, const char* temporarySuffix = ".tmp");
    bool isOpen() const { return file >= 0; }
    // Appends size bytes. True on failure; the file is then abandoned.
    bool write(const void* data, std::size_t size);
    // Puts the bytes on the disk, gives them the name (replacing what had it) and puts the folder
    // on the disk. True on failure: the temporary file is removed and, unless only the folder's sync
    // failed after the rename, the old file keeps its bytes.
    bool commit();
    // Removes the temporary file; the old file keeps its bytes. Nothing happens when none is open.
    void abandon();

private:
    // The folder that holds both names, and the temporary file.
    int folder = -1;
    int file = -1;
    std::string leaf;
    std::string temporary;
};

// Writes size bytes as name beneath folder through the door above (temporary "<name>.tmp"). True on
// failure, and then the old file is unchanged and no temporary file is left.
bool writeNativeFileAtomically(const CFolderWall& folder, const std::string& name, const void* data, std::size_t size);

} // namespace quorvel
