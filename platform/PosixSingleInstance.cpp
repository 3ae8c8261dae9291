#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {

namespace {

// 64-bit FNV-1a: a fixed, documented hash, so every build of the program derives the same address.
uint64_t hashName(const std::string& name)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace

InstanceClaim claimSingleInstance(const std::string& name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return InstanceClaim::Unavailable;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL puts the address in the abstract namespace: no file, gone when the socket closes.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "quorvel-instance-%016llx",
                                     static_cast<unsigned long long>(hashName(name)));
    std::memcpy(address.sun_path + 1, text, static_cast<size_t>(length));
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0)
        return InstanceClaim::Acquired; // the descriptor stays open, and the claim held, until exit
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? InstanceClaim::HeldElsewhere : InstanceClaim::Unavailable;
}

} // namespace quorvel
