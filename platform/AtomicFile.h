// The one door every file the program writes goes through. The bytes go to a temporary file made
// anew beside the file, reach the disk, and only then take the file's name; the folder that holds
// the name then reaches the disk too. So a crash, a full disk or a failed download never leaves the
// file half written, and whatever stood at the name (a link, a hard link to a file elsewhere, a
// FIFO) is replaced, never written through.
//
// Each write makes a temporary file of its own: ".quorvel-" with 16 random hexadecimal digits and
// ".tmp" (".part" for downloads), created exclusively without following a link, another name drawn
// on a clash. Being 30 bytes at most, it fits beside any name the system takes, and it never takes or
// removes a name that another write, a player or the game made. No write may take such a name for
// its file (refused in any case of letters), so the shape is the door's alone. A write holds a lock
// on its temporary file until the rename; a temporary file nobody holds and unchanged for a minute
// was left by a write that never ended (a crash, a kill), and the first write of the process into a
// folder removes those (a bounded pass over the folder's names, going on where the last process's
// pass over it stopped; every name, where the folder cannot keep that).
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

class CFolderWall;

// A file written in pieces, for writers that do not hold it whole (downloads, copies). A file
// neither committed nor abandoned is abandoned when the object goes away.
class CAtomicFile {
public:
    // What the temporary file's name ends in: a download's is ".part", every other ".tmp".
    enum class EKind { WRITE, DOWNLOAD };

    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Starts writing name (UTF-8, "/" separators) beneath folder: its missing folders are made, and a
    // temporary file of this write's own is made beside it. True on failure (also for a name that
    // leads out of folder, a name shaped like a temporary file, or a file already open here).
    bool open(const CFolderWall& folder, const std::string& name, EKind kind = EKind::WRITE);
    bool isOpen() const { return file >= 0; }
    // Appends size bytes. True on failure; the file is then abandoned.
    bool write(const void* data, std::size_t size);
    // Puts the bytes on the disk, gives them the name (replacing what had it) and puts the folder
    // on the disk. True on failure: the temporary file is removed and, unless only the folder's sync
    // failed after the rename, the old file keeps its bytes.
    bool commit();
    // Removes the temporary file; the old file keeps its bytes. Nothing happens when none is open.
    void abandon();
    // After a failure: whether a file stood at the name and still holds its old bytes (false when
    // there was none, when the name could not be reached, or when the new bytes took the name).
    bool keptOldFile() const { return oldFileKept; }

    // True for a name of the shape the door gives its temporary files, in any case of letters.
    static bool isTemporaryName(const std::string& leaf);
    // The same for the last component of name (UTF-8, "/" separators): no write may take it, so a
    // writer that names its file refuses it before it starts (open refuses it in any case).
    static bool namesTemporaryFile(const std::string& name);
    // How many names of a folder one pass for temporary files left behind looks at.
    static constexpr int SWEEP_NAME_LIMIT = 20000;
    // Removes the temporary files that writes which never ended left in the folder open at fd (see
    // above), looking at no more than nameLimit names, from where the last pass over the folder
    // stopped (kept on the folder), so that a few passes look at every name; how many were removed.
    // A folder that cannot keep where a pass stopped (no user attributes) has every name looked at.
    // Writes do this once a folder on their own.
    static int removeAbandonedTemporaries(int folderFd, int nameLimit = SWEEP_NAME_LIMIT);
    // Tests stand for a file system without user attributes, where no pass can keep its position.
    static void refuseSweepAttributes(bool refused);
    // For an end of the process that skips the destructors (the display lost): removes the temporary
    // files of the writes still under way and lets no write start from then on.
    static void removeUnfinishedTemporaries();

private:
    // Takes the write off the list of those under way.
    void forget();
    // Removes the temporary file, notes whether the old file stands, and lets both go.
    void fail();

    // The folder that holds both names, and the temporary file.
    int folder = -1;
    int file = -1;
    std::string leaf;
    std::string temporary;
    bool oldFileKept = false;
};

// Writes size bytes as name beneath folder through the door above. True on failure, and then the
// old file is unchanged and no temporary file is left; keptOldFile, when given, tells whether an old
// file stands at the name.
bool writeNativeFileAtomically(const CFolderWall& folder, const std::string& name, const void* data, std::size_t size,
                               bool* keptOldFile = nullptr);

} // namespace quorvel
