#include "platform/AtomicFile.h"

#include "platform/FolderWall.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool writeNativeFileAtomically(const CFolderWall& folder, const std::string& name, const void* data, std::size_t size)
{
    std::string leaf;
    // Every step below happens in the folder held here, so the names cannot be redirected meanwhile.
    const int parent = folder.openFolderOf(name, leaf, true);
    if (parent < 0)
        return true;
    const std::string temporary = leaf + ".tmp";
    // A leftover temporary, or a link planted under its name, is replaced rather than written through.
    ::unlinkat(parent, temporary.c_str(), 0);
    const int fd = ::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool failed = fd < 0;
    if (!failed) {
        failed = !writeAll(fd, data, size) || ::fsync(fd) != 0;
        failed |= ::close(fd) != 0;
    }
    if (failed || ::renameat(parent, temporary.c_str(), parent, leaf.c_str()) != 0) {
        if (fd >= 0)
            ::unlinkat(parent, temporary.c_str(), 0);
        ::close(parent);
        return true;
    }
    // The rename itself is made durable by syncing the folder that holds both names.
    ::fsync(parent);
    ::close(parent);
    return false;
}

} // namespace quorvel
