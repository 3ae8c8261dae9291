/*
 * Drives an outgoing connection in steps: name lookup, socket, connect, then sending the queue.
 * The flush does all of these and resumes where the last call stopped, guided by lookup, socket
 * and connectState. That state is 0 before a connect, 1 once it has begun or returned, and 2 when
 * the socket was found writable with data queued. Receiving needs state 2, and a true result means
 * failure throughout.
 */
#include "net/ClientSocket.h"

#include <algorithm>

namespace quorvel {

CClientSocket::CClientSocket(std::string host, int port) : host(std::move(host)), port(static_cast<uint16_t>(port))
{
}

CClientSocket::~CClientSocket()
{
    close();
}

void CClientSocket::setNonBlocking()
{
    // Remembered as well as applied, since a socket opened later takes its mode from this flag.
    nonBlocking = true;
    if (socket >= 0)
        setSocketNonBlocking(socket, true);
}

bool CClientSocket::send(std::string chunk)
{
    // An empty chunk queues nothing but still moves the lookup and connect forward. With an empty
    // queue the state stops at 1, so receive is still refused.
    if (!chunk.empty())
        sendQueue.push_back(std::move(chunk));
    return flushSendQueue();
}

// Records the error and returns true, so a caller can return the result directly. closeSocket here
// is the flag, not the function of that name.
bool CClientSocket::fail(int step, int error, bool closeSocket)
{
    setError(step, error);
    if (closeSocket)
        close();
    return true;
}

bool CClientSocket::flushSendQueue()
{
    if (!lookup)
        lookup = std::make_unique<CAddressLookup>(host, port);
    if (socket < 0) {
        // A name lookup still running is not a failure: the next flush looks again.
        if (!lookup->done())
            return false;
        if (lookup->error() != 0) {
            // Read before the reset destroys the lookup that holds it. With the lookup gone, the
            // next flush starts a new one.
            const int error = lookup->error();
            lookup.reset();
            return fail(STEP_RESOLVE, error, false);
        }
        int error = 0;
        socket = openStreamSocket(*lookup, nonBlocking, error);
        if (socket < 0)
            return fail(STEP_CREATE, error, false);
    }
    if (connectState == 0) {
        const int error = connectStreamSocket(socket, *lookup);
        if (error == WSAEWOULDBLOCK && nonBlocking) {
            connectState = 1;
            return false;
        }
        if (error != 0)
            return fail(STEP_CONNECT, error, true);
        // Reached after an immediate connect as well; the loop below still waits for the socket to
        // be writable before going to state 2.
        connectState = 1;
    }
    while (!sendQueue.empty()) {
        bool writable = false;
        if (int error = pollSocketWritable(socket, writable))
            return fail(STEP_POLL, error, true);
        if (connectState == 1) {
            // The outcome of a non-blocking connect: a refused or unreachable peer shows here,
            // whether or not poll calls the socket writable.
            const int pending = pendingSocketError(socket);
            if (pending != 0 && pending != WSAEWOULDBLOCK)
                return fail(STEP_PENDING_CONNECT, pending, true);
        }
        if (!writable)
            return false;
        connectState = 2;
        const std::string& front = sendQueue.front();
        int error = 0;
        const long sent = sendOnSocket(socket, front.data() + sentBytes, front.size() - sentBytes, error);
        if (sent < 0) {
            if (error == WSAEWOULDBLOCK)
                return false;
            return fail(STEP_SEND, error, true);
        }
        // A partial send keeps the chunk in front: if 4096 of 10000 bytes were taken, the next
        // send starts at byte 4096.
        sentBytes += static_cast<size_t>(sent);
        if (sentBytes >= front.size()) {
            sendQueue.pop_front();
            sentBytes = 0;
        }
    }
    return false;
}

size_t CClientSocket::pendingSendBytes() const
{
    size_t total = 0;
    for (const std::string& chunk : sendQueue)
        total += chunk.size();
    return total;
}

bool CClientSocket::receive(std::string& data, EReceived& outcome)
{
    outcome = EReceived::NOTHING;
    if (connectState != 2)
        return fail(STEP_NOT_CONNECTED, 0, false);
    data.resize(receiveSize);
    int error = 0;
    const long got = receiveFromSocket(socket, data.data(), receiveSize, error);
    // Zero bytes means the peer ended the stream. That is reported through outcome, not as a
    // failure.
    if (got == 0) {
        data.clear();
        close();
        outcome = EReceived::PEER_CLOSED;
        return false;
    }
    if (got < 0) {
        data.clear();
        // Nothing waiting is no failure either: the step is recorded, but the socket stays open
        // and outcome remains NOTHING.
        if (error == WSAEWOULDBLOCK) {
            setError(STEP_NOTHING_ARRIVED, error);
            return false;
        }
        return fail(STEP_RECEIVE, error, true);
    }
    const size_t count = static_cast<size_t>(got);
    data.resize(count);
    // A full buffer suggests more is waiting, so the next receive asks for twice as much, up to
    // the limit.
    if (count == receiveSize)
        receiveSize = std::min(receiveSize * 2, RECEIVE_SIZE_LIMIT);
    outcome = EReceived::DATA;
    return false;
}

void CClientSocket::close()
{
    // Dropping the lookup and setting the state back to 0 makes the next flush resolve and connect
    // from the start.
    lookup.reset();
    if (socket >= 0) {
        closeSocket(socket);
        socket = -1;
    }
    connectState = 0;
}

void CClientSocket::retarget(std::string newHost, int newPort)
{
    // Closing first discards the lookup made for the old host, so the new one is resolved at the
    // next flush.
    close();
    host = std::move(newHost);
    port = static_cast<uint16_t>(newPort);
}

} // namespace quorvel
