// A TCP server polled by the frame instead of a thread: each update listens when it does not yet,
// accepts waiting connections, gives the bytes that arrive to the connection's actor and sends what
// the actors queued, all without waiting. It listens on the loopback address only (IPv4, and IPv6
// where the system has it), so no other host can reach it; a peer that is not a loopback address is
// dropped at once all the same.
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

    // Error steps of the server.
    static constexpr int STEP_SOCKET = 209;
    static constexpr int STEP_BIND = 246;
    static constexpr int STEP_LISTEN = 252;
    static constexpr int STEP_POLL = 290;
    static constexpr int STEP_ACCEPT = 307;
    // Sockets watched per poll for reading, and again for writing; further ones wait for a later poll.
    static constexpr size_t SOCKETS_PER_SET = 64;
    static constexpr int LISTEN_BACKLOG = 128;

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
    void acceptOne(int listener);

    std::shared_ptr<CActorFactory> factory;
    std::vector<int> listeners;
};

} // namespace quorvel
