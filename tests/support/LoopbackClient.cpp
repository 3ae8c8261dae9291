/*
 * Drives a non-blocking-read client over a loopback socket for a server that is polled from the
 * same test. The three waiting methods share one pattern: call poll, drain the socket with
 * readSome into bytes, then test a condition, for at most ROUNDS rounds. bytes is never trimmed,
 * so counts and sizes refer to everything since the connection was made. freePort stands apart and
 * is meant to be called before a server is started.
 */
#include "tests/support/LoopbackClient.h"

#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quorvel {

namespace {

// Opens and closes a listener as the debug server would; true when the port is free.
bool canBind(bool ipv6, uint16_t port)
{
    int error = 0;
    LISTEN_STEP step = LISTEN_STEP::SOCKET;
    const int listener = openLoopbackListener(ipv6, port, 1, error, step);
    if (listener >= 0) {
        // Closed at once so that the test's own server can bind the port; nothing reserves it in
        // between.
        closeSocket(listener);
        return true;
    }
    // No IPv6 loopback here: only IPv4 counts.
    return ipv6 && (step == LISTEN_STEP::SOCKET || error == WSAEADDRNOTAVAIL);
}

} // namespace

CLoopbackClient::CLoopbackClient(uint16_t port, bool ipv6)
{
    fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // A connect to a listening loopback socket completes at once, before the server accepts it.
    sockaddr_in6 address6 {};
    sockaddr_in address4 {};
    address6.sin6_family = AF_INET6;
    address6.sin6_port = htons(port);
    address6.sin6_addr = in6addr_loopback;
    address4.sin_family = AF_INET;
    address4.sin_port = htons(port);
    address4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = ipv6 ? connect(fd, reinterpret_cast<sockaddr*>(&address6), sizeof address6)
                            : connect(fd, reinterpret_cast<sockaddr*>(&address4), sizeof address4);
    // Back to -1 after a failed connect, so that connected() reports it, the other methods do
    // nothing and the destructor does not close the descriptor twice.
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
    // One call may take just part of the data, so the rest is offered again. This can block while
    // the socket's buffers are full. An error ends it silently with the remainder unsent.
    while (fd >= 0 && sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

size_t CLoopbackClient::sendSome(const std::string& data)
{
    size_t sent = 0;
    while (fd >= 0 && sent < data.size()) {
        // MSG_DONTWAIT makes full buffers an error return instead of a wait, which ends the loop
        // with a short count. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE and ending the
        // test program.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

bool CLoopbackClient::readSome()
{
    if (fd < 0 || peerClosed)
        return false;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero means the peer closed in order, and errors such as a reset count as closed too. EAGAIN
    // merely means nothing has arrived yet, so the connection stays usable.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        peerClosed = true;
        return false;
    }
    if (n < 0)
        return false;
    bytes.append(buffer, static_cast<size_t>(n));
    return true;
}

// Walks the buffer from its start on each call. A head ending at 40 with a length of 5 makes a
// reply that ends at 49, where the next search begins.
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
        // The field must lie before the head's end, or a length from the body or the next reply
        // would be taken. The match is case-sensitive; without it the reply counts as having no
        // body.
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
    // Judged by size and not by peerClosed, since the last bytes and the close can arrive in the
    // same round.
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
    // Below the system's range of ports for outgoing connections: a connection any program makes
    // between this check and the test's own bind could otherwise take the port from under it.
    uint16_t first = 20000, last = 32767;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned outgoingLow = 0;
    // A range starting at 32768 gives last = 32767. If the file can't be read, or the range starts
    // too low to leave room below it, the default stays.
    if (range >> outgoingLow && outgoingLow > 1024 + 1000)
        last = static_cast<uint16_t>(outgoingLow - 1);
    // With outgoing ports from 15000, last is 14999, below first; starting at 1024 gives a usable
    // span again.
    if (last <= first + 1000)
        first = 1024;
    // Spread by process, so test programs that ctest runs side by side try different ports first.
    const uint16_t span = static_cast<uint16_t>(last - first + 1);
    // With the defaults the span is 12768, so process 1000 starts at 20000 + 97000 % 12768 =
    // 27624. The loop wraps from last to first and tries each port once before giving up.
    uint16_t port = static_cast<uint16_t>(first + (getpid() * 97) % span);
    for (int tries = 0; tries < span; ++tries, port = static_cast<uint16_t>(port == last ? first : port + 1))
        if (canBind(false, port) && canBind(true, port))
            return port;
    std::abort();
}

// Takes everything after the first empty line, so text holding several replies yields the later
// ones as well. Without an empty line the result is empty.
std::string CLoopbackClient::bodyOf(const std::string& reply)
{
    size_t headEnd = reply.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : reply.substr(headEnd + 4);
}

} // namespace quorvel
