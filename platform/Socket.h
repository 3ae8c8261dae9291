// TCP sockets as the network code needs them, behind functions free of OS headers. Every call is
// made for non-blocking use: nothing here waits for the network, except a host name lookup, which
// runs on a thread of its own. Failures come back as the Winsock error numbers that scripts see
// in their error texts, whatever the system's own numbers are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

// The Winsock numbers of the failures a socket can meet.
enum WINSOCK_ERROR : int {
    WSA_NOT_ENOUGH_MEMORY = 8,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The Winsock number of a system error number (errno); an error with no counterpart becomes
// WSAEINVAL, never 0.
int winsockErrorFromErrno(int error);

// The stream addresses of a host and port, looked up without blocking the caller: a numeric
// address is answered at once, a name is looked up on a thread of its own (where none can be
// started, the lookup fails at once with WSATRY_AGAIN). The object may be dropped while the lookup
// still runs; the thread then finishes alone.
class CAddressLookup {
public:
    // Starts the lookup. A name that no resolver could answer (empty, or holding a space, a control
    // character or a byte no host name has) fails at once with WSAHOST_NOT_FOUND, without asking one.
    CAddressLookup(const std::string& host, uint16_t port);
    ~CAddressLookup();
    CAddressLookup(const CAddressLookup&) = delete;
    CAddressLookup& operator=(const CAddressLookup&) = delete;

    // True once the answer is in: then error() is 0 and there is at least one address, or the
    // Winsock number of the failure.
    bool done() const;
    int error() const;

    struct CState;

private:
    std::shared_ptr<CState> state;
    friend int openStreamSocket(const CAddressLookup& lookup, bool nonBlocking, int& error);
    friend int connectStreamSocket(int socket, const CAddressLookup& lookup);
};

// A socket for the first address of a finished lookup, closed on exec, with lingering off and
// Nagle's delay off; -1 with error set on failure.
int openStreamSocket(const CAddressLookup& lookup, bool nonBlocking, int& error);

// Switches an open socket between blocking and non-blocking mode; 0 or the Winsock error.
int setSocketNonBlocking(int socket, bool nonBlocking);

// Connects to the first address of the lookup: 0 when connected at once, WSAEWOULDBLOCK while a
// non-blocking connect goes on, else the Winsock error.
int connectStreamSocket(int socket, const CAddressLookup& lookup);

// Whether the socket can take bytes now, without waiting. 0 or the Winsock error of the poll.
int pollSocketWritable(int socket, bool& writable);

// Whether bytes (or the peer's close) can be read now, without waiting; waitMilliseconds > 0
// waits at most that long. 0 or the Winsock error of the poll.
int pollSocketReadable(int socket, bool& readable, int waitMilliseconds = 0);

// The pending error of the socket (the outcome of a non-blocking connect) as a Winsock number; 0
// when there is none.
int pendingSocketError(int socket);

// Sends without ever raising SIGPIPE. The count sent, or -1 with error set (WSAEWOULDBLOCK when
// the send buffer is full).
long sendOnSocket(int socket, const char* data, size_t length, int& error);

// One read: the count read, 0 when the peer has closed, or -1 with error set (WSAEWOULDBLOCK when
// nothing has arrived).
long receiveFromSocket(int socket, char* buffer, size_t length, int& error);

// Shuts both directions down and closes the socket.
void closeSocket(int socket);

// ---- Listening on the loopback address (the debug server). ----

// Which step of opening a listener failed.
enum class LISTEN_STEP { SOCKET, BIND, LISTEN };

// A non-blocking, close-on-exec stream socket with SO_REUSEADDR, bound to the loopback address only
// (::1 with IPV6_V6ONLY set, or 127.0.0.1) and listening with the given backlog. Another host can
// never reach it. -1 with error and failedStep set on failure.
int openLoopbackListener(bool ipv6, uint16_t port, int backlog, int& error, LISTEN_STEP& failedStep);

// Takes one waiting connection of a listener: a non-blocking, close-on-exec socket with Nagle's delay
// off, its peer's numeric address, and whether that peer is a loopback address. -1 with error set
// when none waits (WSAEWOULDBLOCK) or on failure.
int acceptConnection(int listener, std::string& peerAddress, bool& loopbackPeer, int& error);

// One entry of a readiness poll over many sockets.
struct CSocketPoll {
    int socket = -1;
    bool wantRead = false;
    bool wantWrite = false;
    // Set by pollSockets: bytes, a waiting connection, the peer's close or an error can be read;
    // bytes can be sent.
    bool readable = false;
    bool writable = false;
};

// Polls every entry at once without waiting. 0 or the Winsock error of the poll.
int pollSockets(CSocketPoll* entries, size_t count);

} // namespace quorvel
