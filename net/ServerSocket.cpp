#include "net/ServerSocket.h"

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

void CServerSocket::acceptOne(int listener)
{
    std::string address;
    bool loopback = false;
    int error = 0;
    int socket = acceptConnection(listener, address, loopback, error);
    if (socket < 0) {
        // The peer may have given up between the poll and the accept: nothing waits any more.
        if (error != WSAEWOULDBLOCK && error != WSAECONNABORTED)
            fail(STEP_ACCEPT, error);
        return;
    }
    if (!loopback) {
        closeSocket(socket);
        return;
    }
    clients[socket] = factory->createActor(socket, address);
}

bool CServerSocket::update()
{
    if (listeners.empty() && startListening())
        return true;

    for (auto it = clients.begin(); it != clients.end();)
        it = it->second->isFinished() ? clients.erase(it) : std::next(it);

    std::vector<CSocketPoll> entries;
    entries.reserve(listeners.size() + clients.size());
    size_t reading = 0;
    size_t writing = 0;
    for (int listener : listeners) {
        entries.push_back({ listener, true, false });
        ++reading;
    }
    for (auto& [socket, actor] : clients) {
        CSocketPoll entry { socket, reading < SOCKETS_PER_SET, actor->hasQueuedSend() && writing < SOCKETS_PER_SET };
        if (!entry.wantRead && !entry.wantWrite)
            continue;
        reading += entry.wantRead;
        writing += entry.wantWrite;
        entries.push_back(entry);
    }
    if (int error = pollSockets(entries.data(), entries.size()))
        return fail(STEP_POLL, error);

    size_t i = 0;
    for (; i < listeners.size(); ++i) {
        if (entries[i].readable) {
            acceptOne(entries[i].socket);
            if (listeners.empty())
                return true;
        }
    }
    const size_t firstClient = i;
    for (i = firstClient; i < entries.size(); ++i) {
        if (!entries[i].readable)
            continue;
        auto found = clients.find(entries[i].socket);
        if (found == clients.end())
            continue;
        CActor& actor = *found->second;
        int error = 0;
        long got = receiveFromSocket(entries[i].socket, actor.receiveBuffer, CActor::RECEIVE_BUFFER_SIZE - 1, error);
        if (got < 0 && error == WSAEWOULDBLOCK)
            continue;
        if (got < 0) {
            actor.errorStep = CActor::STEP_RECEIVE;
            actor.socketError = error;
        }
        if (got <= 0) {
            clients.erase(found);
            continue;
        }
        actor.receiveBuffer[got] = 0;
        if (actor.onReceive(actor.receiveBuffer, static_cast<size_t>(got)))
            clients.erase(found);
    }
    for (i = firstClient; i < entries.size(); ++i) {
        if (!entries[i].writable)
            continue;
        auto found = clients.find(entries[i].socket);
        if (found != clients.end() && found->second->flushSendQueue())
            clients.erase(found);
    }
    return false;
}

} // namespace quorvel
