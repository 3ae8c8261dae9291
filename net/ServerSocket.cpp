/*
 * Each update runs one poll in a fixed order: open the listeners if there are none, drop finished
 * or idle clients and resume held input, ask which sockets are ready, then accept, read and write.
 * The clients map is shared by these stages and each of them may erase from it, so reading and
 * writing look a connection up again by its handle. A failure of the server itself goes through
 * fail, which empties both containers, so the poll has to end there.
 */
#include "net/ServerSocket.h"

#include "platform/Clock.h"
#include "platform/Socket.h"

#include <utility>

namespace quorvel {

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port)
    : port(port), factory(std::move(factory))
{
}

CServerSocket::~CServerSocket()
{
    close();
}

void CServerSocket::close()
{
    for (int listener : listeners)
        closeSocket(listener);
    listeners.clear();
    clients.clear();
}

// The result is always true, so a caller can report and leave in one return statement. close does
// not touch the two error fields, so they outlast the sockets.
bool CServerSocket::fail(int step, int error)
{
    errorStep = step;
    socketError = error;
    close();
    return true;
}

bool CServerSocket::startListening()
{
    int error = 0;
    LISTEN_STEP failedStep = LISTEN_STEP::SOCKET;
    auto stepOf = [](LISTEN_STEP s) {
        return s == LISTEN_STEP::SOCKET ? STEP_SOCKET : s == LISTEN_STEP::BIND ? STEP_BIND : STEP_LISTEN;
    };
    int v4 = openLoopbackListener(false, port, LISTEN_BACKLOG, error, failedStep);
    if (v4 < 0)
        return fail(stepOf(failedStep), error);
    // Stored before IPv6 is tried, so that a failure there closes this socket too, through fail.
    listeners.push_back(v4);
    int v6 = openLoopbackListener(true, port, LISTEN_BACKLOG, error, failedStep);
    if (v6 >= 0) {
        listeners.push_back(v6);
    } else if (error != WSAEAFNOSUPPORT && error != WSAEADDRNOTAVAIL && error != WSAEPROTONOSUPPORT) {
        // A system without IPv6 loopback serves IPv4 alone; a port taken on ::1 is a failure.
        return fail(stepOf(failedStep), error);
    }
    return false;
}

// The signed difference orders times across the clock's wrap: 0xFFFFFF00 minus 0x00000100 gives
// -512, so the first counts as older. On a tie the lowest handle goes; an empty map is left as it
// is.
void CServerSocket::closeLongestIdle()
{
    auto oldest = clients.begin();
    for (auto it = clients.begin(); it != clients.end(); ++it)
        if (static_cast<int32_t>(it->second->lastActivity - oldest->second->lastActivity) < 0)
            oldest = it;
    if (oldest != clients.end())
        clients.erase(oldest);
}

bool CServerSocket::acceptWaiting(int listener, uint32_t now)
{
    // A refused peer uses up a turn as well, so a flood of connections cannot keep the loop
    // running.
    for (int taken = 0; taken < ACCEPTS_PER_POLL; ++taken) {
        std::string address;
        bool loopback = false;
        int error = 0;
        int socket = acceptConnection(listener, address, loopback, error);
        if (socket < 0) {
            // The peer may have given up between the poll and the accept, and a process out of
            // descriptors or memory gets them back later: only another failure drops the listener.
            if (error == WSAEWOULDBLOCK || error == WSAECONNABORTED || error == WSAEMFILE
                || error == WSAENOBUFS)
                return false;
            // listeners is empty after this, so the caller must stop walking it.
            fail(STEP_ACCEPT, error);
            return true;
        }
        if (!loopback) {
            closeSocket(socket);
            continue;
        }
        // Room is made before the new actor exists, so the newcomer is never the one chosen.
        if (clients.size() >= CONNECTION_LIMIT)
            closeLongestIdle();
        std::unique_ptr<CActor> actor = factory->createActor(socket, address);
        actor->lastActivity = now;
        clients[socket] = std::move(actor);
    }
    return false;
}

bool CServerSocket::update()
{
    if (listeners.empty() && startListening())
        return true;
    // One reading serves the whole poll, so all activity noted in it carries the same time.
    const uint32_t now = currentClock().milliseconds();

    for (auto it = clients.begin(); it != clients.end();) {
        CActor& actor = *it->second;
        // Wrap-safe as well: last active at 0xFFFFFF00 and now 0x00001288 is 5000 ms apart, which
        // already counts as idle.
        const bool idle = static_cast<int32_t>(now - actor.lastActivity) >= static_cast<int32_t>(IDLE_LIMIT_MS);
        if (actor.isFinished() || idle) {
            it = clients.erase(it);
            continue;
        }
        // Requests held back while the replies before them waited go on once those have gone out.
        const uint64_t handled = actor.requestsHandled;
        if (actor.resumeHeldInput()) {
            it = clients.erase(it);
            continue;
        }
        // Only a handled request or sent bytes renew the time. Received bytes alone do not, so a
        // client that trickles an unfinished request still runs into the limit.
        if (actor.requestsHandled != handled)
            actor.lastActivity = now;
        ++it;
    }

    // The listeners come first and in order, so entry i belongs to listener i. Clients may be left
    // out, so their entries are matched by handle, not by position.
    std::vector<CSocketPoll> entries;
    entries.reserve(listeners.size() + clients.size());
    for (int listener : listeners)
        entries.push_back({ listener, true, false });
    for (auto& [socket, actor] : clients) {
        // A connection whose replies are not taken is not read either, so it cannot make the game
        // hold more for it; its peer's close still shows when the next send fails.
        CSocketPoll entry { socket, !actor->isSendBacklogFull() && !actor->hasHeldInput(), actor->hasQueuedSend() };
        if (entry.wantRead || entry.wantWrite)
            entries.push_back(entry);
    }
    if (int error = pollSockets(entries.data(), entries.size()))
        return fail(STEP_POLL, error);

    size_t i = 0;
    for (; i < listeners.size(); ++i) {
        if (entries[i].readable && acceptWaiting(entries[i].socket, now))
            return true;
    }
    const size_t firstClient = i;
    for (i = firstClient; i < entries.size(); ++i) {
        if (!entries[i].readable)
            continue;
        // Accepting may have closed this client to make room since the entry was made.
        auto found = clients.find(entries[i].socket);
        if (found == clients.end())
            continue;
        CActor& actor = *found->second;
        int error = 0;
        // One byte stays free for the terminating zero written after the received data.
        long got = receiveFromSocket(entries[i].socket, actor.receiveBuffer, CActor::RECEIVE_BUFFER_SIZE - 1, error);
        if (got < 0 && error == WSAEWOULDBLOCK)
            continue;
        if (got < 0) {
            actor.errorStep = CActor::STEP_RECEIVE;
            actor.socketError = error;
        }
        // Zero means that the peer closed its side; a negative count is a real error here, since
        // WSAEWOULDBLOCK was dealt with above.
        if (got <= 0) {
            clients.erase(found);
            continue;
        }
        actor.receiveBuffer[got] = 0;
        const uint64_t handled = actor.requestsHandled;
        if (actor.onReceive(actor.receiveBuffer, static_cast<size_t>(got))) {
            clients.erase(found);
            continue;
        }
        if (actor.requestsHandled != handled)
            actor.lastActivity = now;
    }
    for (i = firstClient; i < entries.size(); ++i) {
        if (!entries[i].writable)
            continue;
        auto found = clients.find(entries[i].socket);
        if (found == clients.end())
            continue;
        CActor& actor = *found->second;
        // A slow reader stays connected as long as some bytes leave before the idle limit.
        const uint64_t sentBefore = actor.bytesSent;
        if (actor.flushSendQueue()) {
            clients.erase(found);
            continue;
        }
        if (actor.bytesSent != sentBefore)
            actor.lastActivity = now;
    }
    return false;
}

} // namespace quorvel
