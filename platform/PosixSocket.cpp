/*
 * Gives the program's TCP sockets on POSIX calls while reporting failures as Winsock error codes,
 * so callers handle one set of codes. A client resolves a host with a lookup object, waits until
 * it is done, then passes it to the open and connect calls, which both use the first address
 * found. A server opens a loopback listener and accepts from it. The zero-wait polls let one
 * thread drive many sockets without blocking. Apart from the lookup's mutex-guarded result,
 * nothing is shared between threads here.
 */
#include "platform/Socket.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

// Held jointly by the lookup object and its resolver thread, so whichever lets go last frees the
// address list. A lookup can thus be destroyed while the name server is still being asked.
struct CAddressLookup::CState {
    ~CState()
    {
        if (list)
            freeaddrinfo(list);
    }
    mutable std::mutex mutex;
    // Set together with error and list under one lock, so a reader that sees it true also sees the
    // final result.
    bool done = false;
    int error = 0;
    // Owned here and freed with the state; the socket calls only borrow it, under the mutex.
    addrinfo* list = nullptr;
};

namespace {

// The errno value matters for EAI_SYSTEM alone, where the resolver leaves the real cause there.
// The EAI_NODATA and EAI_ADDRFAMILY cases are guarded because not every system's netdb.h defines
// them.
int winsockErrorFromResolver(int result, int savedErrno)
{
    switch (result) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    case EAI_SERVICE:
        return WSATYPE_NOT_FOUND;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return WSAESOCKTNOSUPPORT;
    case EAI_MEMORY:
        return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SYSTEM:
        return winsockErrorFromErrno(savedErrno);
    default:
        return WSANO_RECOVERY;
    }
}

// getaddrinfo with the hints of a stream socket of any family; numericOnly never asks a name server.
int resolve(const std::string& host, uint16_t port, bool numericOnly, addrinfo*& list)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    const std::string service = std::to_string(port);
    list = nullptr;
    // Cleared so that a stale value from an earlier call cannot be taken for the cause of an
    // EAI_SYSTEM failure.
    errno = 0;
    int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    int error = winsockErrorFromResolver(result, errno);
    // Success without an address becomes an error, so a zero return always comes with a non-null
    // list.
    if (error == 0 && !list)
        error = WSANO_DATA;
    return error;
}

bool isAskableHostName(const std::string& host)
{
    if (host.empty())
        return false;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, pass; as signed chars they
    // would be negative and fall under the 0x20 test.
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

// Never returns 0: an errno without a case, 0 included, comes out as WSAEINVAL. Callers therefore
// test for success before they translate.
int winsockErrorFromErrno(int error)
{
    switch (error) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    // On Linux EAGAIN has the same value as EWOULDBLOCK, and a second case label for it would not
    // compile; hence the guard above.
    case EWOULDBLOCK:
    case EINPROGRESS:
        // A non-blocking connect that goes on reports this on Windows too.
        return WSAEWOULDBLOCK;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        // A send after the peer's reset; Windows reports the reset itself.
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

CAddressLookup::CAddressLookup(const std::string& host, uint16_t port) : state(std::make_shared<CState>())
{
    // Refused without asking the resolver; the lookup is done as soon as it is constructed.
    if (!isAskableHostName(host)) {
        state->done = true;
        state->error = WSAHOST_NOT_FOUND;
        return;
    }
    // A numeric address needs no name server: answered here, so its failures come at once.
    addrinfo* list = nullptr;
    int error = resolve(host, port, true, list);
    // No lock is needed here: no other thread has seen the state yet.
    if (error == 0) {
        state->done = true;
        state->list = list;
        return;
    }
    // A name server may take seconds to answer; the window thread polls done() instead of waiting.
    std::shared_ptr<CState> shared = state;
    try {
        // Captures copies and the shared state, never this, since the thread is detached and may
        // outlive the lookup object.
        std::thread([shared, host, port] {
            addrinfo* found = nullptr;
            int failed = resolve(host, port, false, found);
            // Locked only after the resolver has answered; held during the query, it would make
            // done() block for as long as the name server takes.
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->list = found;
            shared->error = failed;
            shared->done = true;
        }).detach();
    } catch (const std::exception&) {
        // No thread to be had (a process-count or address-space limit): the lookup fails as one the
        // resolver could not make for now, rather than holding the window thread on a name server.
        state->done = true;
        state->error = WSATRY_AGAIN;
    }
}

// Does not wait for or cancel a running query; it only drops this object's share of the state.
CAddressLookup::~CAddressLookup() = default;

bool CAddressLookup::done() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->done;
}

// Zero both after success and while the query still runs, so it tells something only once done()
// is true.
int CAddressLookup::error() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->error;
}

// Returns the descriptor, which the caller then owns, or -1 with error set. The socket is not
// connected yet, but its family comes from the first address, the same one connectStreamSocket
// uses.
int openStreamSocket(const CAddressLookup& lookup, bool nonBlocking, int& error)
{
    std::lock_guard<std::mutex> lock(lookup.state->mutex);
    const addrinfo* first = lookup.state->list;
    if (!first) {
        // An unfinished lookup has neither list nor error, and is reported as WSANO_DATA.
        error = lookup.state->error != 0 ? lookup.state->error : WSANO_DATA;
        return -1;
    }
    int fd = socket(first->ai_family, first->ai_socktype | SOCK_CLOEXEC, first->ai_protocol);
    if (fd < 0) {
        error = winsockErrorFromErrno(errno);
        return -1;
    }
    if (nonBlocking && setSocketNonBlocking(fd, true) != 0) {
        // errno is translated before close, which may overwrite it.
        error = winsockErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    // No lingering on close, and requests leave at once instead of waiting to fill a segment.
    linger off {};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    error = 0;
    return fd;
}

int setSocketNonBlocking(int socket, bool nonBlocking)
{
    // The current flags are read first so that only O_NONBLOCK changes and the others stay as they
    // were.
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return winsockErrorFromErrno(errno);
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) < 0 ? winsockErrorFromErrno(errno) : 0;
}

// On a non-blocking socket a connect under way comes back as WSAEWOULDBLOCK, not as a failure. The
// outcome is then learnt from pollSocketWritable followed by pendingSocketError.
int connectStreamSocket(int socket, const CAddressLookup& lookup)
{
    std::lock_guard<std::mutex> lock(lookup.state->mutex);
    const addrinfo* first = lookup.state->list;
    if (!first)
        return WSAEDESTADDRREQ;
    int result;
    do
        result = connect(socket, first->ai_addr, first->ai_addrlen);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : winsockErrorFromErrno(errno);
}

int pollSocketWritable(int socket, bool& writable)
{
    pollfd entry { socket, POLLOUT, 0 };
    int result;
    do
        result = poll(&entry, 1, 0);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return winsockErrorFromErrno(errno);
    // An error or hang-up counts as writable too, so a refused connect ends the wait instead of
    // looking forever in progress. When poll itself fails, writable is left untouched.
    writable = result > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    return 0;
}

// Waits up to the given time; zero or less only looks. A negative value must not reach poll, which
// would take it as no time limit.
int pollSocketReadable(int socket, bool& readable, int waitMilliseconds)
{
    pollfd entry { socket, POLLIN, 0 };
    int result;
    do
        result = poll(&entry, 1, waitMilliseconds > 0 ? waitMilliseconds : 0);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return winsockErrorFromErrno(errno);
    // The peer's closing also shows as readable, and the receive that follows then returns 0.
    readable = result > 0 && (entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    return 0;
}

// Reading SO_ERROR also clears it, so the result of a failed connect can be fetched once; a second
// call would return 0.
int pendingSocketError(int socket)
{
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &size) != 0)
        return winsockErrorFromErrno(errno);
    return value == 0 ? 0 : winsockErrorFromErrno(value);
}

// May send less than length; the caller goes on from the returned count. MSG_NOSIGNAL turns a
// write to a closed connection into EPIPE, reported as WSAECONNRESET, where SIGPIPE would by
// default end the process.
long sendOnSocket(int socket, const char* data, size_t length, int& error)
{
    ssize_t sent;
    do
        sent = send(socket, data, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error = winsockErrorFromErrno(errno);
        return -1;
    }
    error = 0;
    return static_cast<long>(sent);
}

// For a non-zero length, 0 means the peer closed its sending side in order. A non-blocking socket
// with nothing to read gives -1 with WSAEWOULDBLOCK.
long receiveFromSocket(int socket, char* buffer, size_t length, int& error)
{
    ssize_t got;
    do
        got = recv(socket, buffer, length, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = winsockErrorFromErrno(errno);
        return -1;
    }
    error = 0;
    return static_cast<long>(got);
}

void closeSocket(int socket)
{
    if (socket < 0)
        return;
    // Ends the connection itself, even if another descriptor still refers to the same socket;
    // close alone would only drop this one.
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

int openLoopbackListener(bool ipv6, uint16_t port, int backlog, int& error, LISTEN_STEP& failedStep)
{
    // Names the step under way until a later one fails, so it has meaning only when -1 is
    // returned.
    failedStep = LISTEN_STEP::SOCKET;
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = winsockErrorFromErrno(errno);
        return -1;
    }
    int on = 1;
    // A port left in TIME_WAIT by the previous run of the game can be bound again at once.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    linger off {};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    int bound;
    if (ipv6) {
        // Only ::1 itself: IPv4 clients come through the IPv4 listener, bound to 127.0.0.1.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        failedStep = LISTEN_STEP::BIND;
        error = winsockErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    if (listen(fd, backlog) != 0) {
        failedStep = LISTEN_STEP::LISTEN;
        error = winsockErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

// Takes one waiting connection. With the non-blocking listener from openLoopbackListener, none
// waiting gives -1 and WSAEWOULDBLOCK. The new descriptor is non-blocking as well, because Linux
// does not pass that flag on from the listener.
int acceptConnection(int listener, std::string& peerAddress, bool& loopbackPeer, int& error)
{
    sockaddr_storage peer {};
    socklen_t size = sizeof peer;
    int fd;
    do
        fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = winsockErrorFromErrno(errno);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char host[NI_MAXHOST] = {};
    // Numeric form only, so no name server is asked. If it fails the connection is still accepted,
    // with an empty peerAddress.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        host[0] = 0;
    peerAddress = host;
    loopbackPeer = false;
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        loopbackPeer = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        const in6_addr& a = v6->sin6_addr;
        loopbackPeer = IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    error = 0;
    return fd;
}

int pollSockets(CSocketPoll* entries, size_t count)
{
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        // Cleared before the poll, so that no entry keeps an old answer if the poll fails.
        entries[i].readable = entries[i].writable = false;
    }
    int result;
    do
        result = poll(fds.data(), static_cast<nfds_t>(count), 0);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return winsockErrorFromErrno(errno);
    for (size_t i = 0; i < count; ++i) {
        // poll reports errors and hang-ups even when not asked for, so each flag is also tied to
        // what the entry wanted. An entry with a negative socket is skipped by poll and shows
        // neither.
        const short seen = fds[i].revents;
        // A hang-up or an error shows as readable: the read that follows reports it.
        entries[i].readable = entries[i].wantRead && (seen & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        entries[i].writable = entries[i].wantWrite && (seen & (POLLOUT | POLLERR | POLLHUP)) != 0;
    }
    return 0;
}

} // namespace quorvel
