#include "platform/AtomicFile.h"

#include "platform/FolderWall.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

CAtomicFile::~CAtomicFile()
{
    abandon();
}

bool CAtomicFile::open(const CFolderWall& wall, const std::string& name, const char* temporarySuffix)
{
    if (folder >= 0)
        return true;
    // Every step below happens in the folder held here, so the names cannot be redirected meanwhile.
    folder = wall.openFolderOf(name, leaf, true);
    if (folder < 0)
        return true;
    temporary = leaf + temporarySuffix;
    // A leftover temporary, or a link or FIFO planted under its name, is removed rather than written
    // through; a folder there stays, and the exclusive create below then fails.
    ::unlinkat(folder, temporary.c_str(), 0);
    file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (file < 0) {
        ::close(folder);
        folder = -1;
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
            abandon();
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
    const bool synced = ::fsync(file) == 0;
    const bool closed = ::close(file) == 0;
    file = -1;
    if (!synced || !closed || ::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        ::close(folder);
        folder = -1;
        return true;
    }
    // The rename itself becomes durable with the folder that holds the name. EINVAL: a file system
    // that cannot sync a folder has nothing more to write.
    const bool folderSynced = ::fsync(folder) == 0 || errno == EINVAL;
    ::close(folder);
    folder = -1;
    return !folderSynced;
}

void CAtomicFile::abandon()
{
    if (file >= 0) {
        ::close(file);
        file = -1;
    }
    if (folder >= 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        ::close(folder);
        folder = -1;
    }
}

bool writeNativeFileAtomically(const CFolderWall& folder, const std::string& name, const void* data, std::size_t size)
{
    CAtomicFile file;
    return file.open(folder, name) || file.write(data, size) || file.commit();
}

} // namespace quorvel
