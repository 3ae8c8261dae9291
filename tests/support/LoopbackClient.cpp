#include "tests/support/LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {

// Binds a throw-away socket to the loopback port; true when the port is free.
bool canBind(bool ipv6, uint16_t port)
{
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ipv6; // no IPv6 here: only IPv4 counts
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result;
    if (ipv6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (result != 0 && errno == EADDRNOTAVAIL)
            result = 0;
    } else {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    close(fd);
    return result == 0;
}

} // namespace

CLoopbackClient::CLoopbackClient(uint16_t port, bool ipv6)
{
    fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int result;
    // A connect to a listening loopback socket completes at once, before the server accepts it.
    if (ipv6) {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (result != 0) {
        close(fd);
        fd = -1;
    }
}

CLoopbackClient::~CLoopbackClient()
{
    if (fd >= 0)
        close(fd);
}

void CLoopbackClient::send(const std::string& data)
{
    size_t sent = 0;
    while (fd >= 0 && sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

bool CLoopbackClient::readSome()
{
    if (fd < 0 || peerClosed)
        return false;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        peerClosed = true;
        return false;
    }
    if (n < 0)
        return false;
    bytes.append(buffer, static_cast<size_t>(n));
    return true;
}

int CLoopbackClient::completeReplies() const
{
    int count = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t headEnd = bytes.find("\r\n\r\n", start);
        if (headEnd == std::string::npos)
            break;
        size_t length = 0;
        size_t field = bytes.find("Content-Length: ", start);
        if (field != std::string::npos && field < headEnd)
            length = std::strtoul(bytes.c_str() + field + 16, nullptr, 10);
        size_t end = headEnd + 4 + length;
        if (end > bytes.size())
            break;
        ++count;
        start = end;
    }
    return count;
}

std::string CLoopbackClient::readReplies(const std::function<void()>& poll, int count)
{
    for (int round = 0; round < ROUNDS && completeReplies() < count && !peerClosed; ++round) {
        poll();
        while (readSome()) { }
    }
    return bytes;
}

bool CLoopbackClient::readBytes(const std::function<void()>& poll, size_t size)
{
    for (int round = 0; round < ROUNDS && bytes.size() < size && !peerClosed; ++round) {
        poll();
        while (readSome()) { }
    }
    return bytes.size() >= size;
}

bool CLoopbackClient::waitForClose(const std::function<void()>& poll)
{
    for (int round = 0; round < ROUNDS && !peerClosed; ++round) {
        poll();
        while (readSome()) { }
    }
    return peerClosed;
}

uint16_t CLoopbackClient::freePort()
{
    // Spread by process, so test programs that ctest runs side by side try different ports first.
    uint16_t port = static_cast<uint16_t>(20000 + (getpid() * 97) % 20000);
    for (int tries = 0; tries < 1000; ++tries, port = static_cast<uint16_t>(port + 1 > 45000 ? 20000 : port + 1))
        if (canBind(false, port) && canBind(true, port))
            return port;
    std::abort();
}

std::string CLoopbackClient::bodyOf(const std::string& reply)
{
    size_t headEnd = reply.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : reply.substr(headEnd + 4);
}

} // namespace quorvel
