// A TCP server polled by the frame instead of a thread: each update listens when it does not yet,
// accepts waiting connections, gives the bytes that arrive to the connection's actor and sends what
// the actors queued, all without waiting. It listens on the loopback address only (IPv4, and IPv6
// where the system has it), so no other host can reach it; a peer that is not a loopback address is
// dropped at once all the same.
//
// Any local program, and any web page through a browser, can open connections, and the game may
// run for hours: a connection that has handled no request and sent nothing for IDLE_LIMIT_MS is
// closed, at most CONNECTION_LIMIT are open (a new client closes the one idle the longest), and a
// poll does a bounded amount of work whatever the clients do.
#pragma once

#include "net/Actor.h"
#include "net/ActorFactory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quorvel {

class CServerSocket {
public:
    // Nothing touches the network before the first update.
    CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port);
    virtual ~CServerSocket();
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;

    // One poll; true on failure, with errorStep and socketError set. A failure to bind, listen, poll or
    // accept drops the listeners and every connection, and the next update starts over.
    bool update();
    // Closes the listeners and every connection.
    void close();
    bool isListening() const { return !listeners.empty(); }
    // A client is connected: its requests may come at any time.
    bool hasClients() const { return !clients.empty(); }

    // Error steps of the server.
    static constexpr int STEP_SOCKET = 209;
    static constexpr int STEP_BIND = 246;
    static constexpr int STEP_LISTEN = 252;
    static constexpr int STEP_POLL = 290;
    static constexpr int STEP_ACCEPT = 307;
    static constexpr int LISTEN_BACKLOG = 128;
    static constexpr size_t CONNECTION_LIMIT = 64;
    static constexpr uint32_t IDLE_LIMIT_MS = 5000;
    // Connections taken from each listener per poll.
    static constexpr int ACCEPTS_PER_POLL = 64;

    const uint16_t port;
    // The last failure, kept for inspection.
    int errorStep = 0;
    int socketError = 0;
    // The connections by socket handle, in handle order.
    std::map<int, std::unique_ptr<CActor>> clients;

private:
    // True on failure.
    bool startListening();
    bool fail(int step, int error);
    // Takes the waiting connections of the listener; true when the server failed and closed.
    bool acceptWaiting(int listener, uint32_t now);
    // Makes room for one more connection by closing the one idle the longest.
    void closeLongestIdle();

    std::shared_ptr<CActorFactory> factory;
    std::vector<int> listeners;
};

} // namespace quorvel
