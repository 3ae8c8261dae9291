// A folder that names must stay inside (the save folder, the debug server's folder, the game folder).
//
// The folder is held by a descriptor, and every name is opened, created or checked relative to it with
// the kernel holding the walk beneath it: openat2 with RESOLVE_BENEATH where the kernel has it, else a
// walk one component at a time that follows links itself and refuses any step above the folder. No
// decision is taken from the name's text, which a lead byte or a swapped link can make lie.
//
// Names are UTF-8 with "/" separators, relative to the folder. Links inside that stay inside are
// followed; a missing component is matched again without regard to ASCII case, as games were made on
// a file system that ignores case. A name holding a NUL byte names nothing: the system would read it
// only up to that byte. Files are written through the door of platform/AtomicFile.h.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

namespace quorvel {

class CFolderWall {
public:
    // Opens utf8Folder, following links to it; with makeMissing its missing folders are made first.
    explicit CFolderWall(const std::string& utf8Folder, bool makeMissing = false);
    // Takes over a folder opened beneath another wall (openFolderOf), so that it is held as it was
    // walked, never opened again by its name. A negative descriptor stands for a folder that could not
    // be opened: it holds what a missing folder holds, and every write beneath it fails.
    explicit CFolderWall(int openedFolder)
        : folder(openedFolder), absent(openedFolder < 0), failure(openedFolder < 0 ? ENOENT : 0) { }
    ~CFolderWall();
    CFolderWall(const CFolderWall&) = delete;
    CFolderWall& operator=(const CFolderWall&) = delete;

    // False when the folder could not be opened; then nothing is held and every call fails.
    bool isOpen() const { return folder >= 0; }
    // Why the folder could not be opened (the system's reason, the failure to make a missing folder
    // where it was asked for); 0 when it is open.
    int openError() const { return failure; }

    // True when name leads nowhere outside the folder: what exists of it is walked beneath the folder,
    // and what does not exist yet is plain names (no "..") that would be made inside. A folder that
    // does not exist yet holds the relative names of plain names only. why, when given: 0 when held,
    // else EXDEV when name leads out, or ELOOP for links that loop.
    bool holds(const std::string& name, int* why = nullptr) const;
    // True when name's folder is held as above and its last component is a plain name there. That
    // component is not followed: a write replaces whatever stands at it, a link leading out too.
    bool holdsFolderOf(const std::string& name) const;
    // Opens a regular file beneath the folder for binary reading; null for anything else. error, when
    // given: 0, ENOENT when there is no such file, EXDEV (or ELOOP) when the name leads out, else the
    // system's reason.
    FILE* openForReading(const std::string& name, int* error = nullptr) const;
    // Removes a file beneath the folder (its name, not what a link points to). 0 on success.
    int remove(const std::string& name) const;
    // The folder that holds name's last component, opened for reading beneath this one (missing
    // folders made with makeMissing), and that component in leaf; -1 on failure. The caller closes it.
    int openFolderOf(const std::string& name, std::string& leaf, bool makeMissing) const;

    // True when the folder held was removed since it was opened: nothing can be made in it any more.
    bool wasRemoved() const;

    // Tests force the component walk that stands in where the kernel lacks openat2.
    static void forceComponentWalk(bool forced);

private:
    int folder = -1;
    bool absent = false;
    int failure = 0;
};

} // namespace quorvel
