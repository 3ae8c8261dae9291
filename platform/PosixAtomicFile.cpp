#include "platform/AtomicFile.h"

#include "platform/FileSystem.h"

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

bool writeNativeFileAtomically(const std::string& utf8Path, const void* data, std::size_t size)
{
    std::string path = resolveNativePath(utf8Path, true);
    if (path.empty())
        path = utf8Path;
    const std::string temporary = path + ".tmp";
    // A leftover temporary, or a link planted under its name, is replaced rather than written through.
    ::unlink(temporary.c_str());
    // createNativeFile makes the missing folders; the stream is reopened as a descriptor for fsync.
    FILE* created = createNativeFile(temporary);
    if (!created)
        return true;
    std::fclose(created);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool failed = fd < 0;
    if (!failed) {
        failed = !writeAll(fd, data, size) || ::fsync(fd) != 0;
        failed |= ::close(fd) != 0;
    }
    if (failed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return true;
    }
    // The rename itself is made durable by syncing the folder that holds both names.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return false;
}

} // namespace quorvel
