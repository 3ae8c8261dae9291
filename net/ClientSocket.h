// One outgoing TCP connection with a queue of outgoing chunks and a polled receive. Nothing waits
// for the network: each call does what the socket allows at that moment and returns, so the
// window thread can poll it every frame. A request is abandoned by destroying the socket.
#pragma once

#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace quorvel {

class CClientSocket {
public:
    // Step codes of the last failure, as scripts see them in error texts "(step,socket error)".
    enum STEP : int {
        STEP_RESOLVE = 125,
        STEP_CREATE = 170,
        STEP_CONNECT = 221,
        STEP_POLL = 289,
        STEP_PENDING_CONNECT = 310,
        STEP_SEND = 338,
        STEP_NOT_CONNECTED = 379,
        STEP_NOTHING_ARRIVED = 462,
        STEP_RECEIVE = 473,
    };
    // What a successful receive brought.
    enum class EReceived { DATA, PEER_CLOSED, NOTHING };

    static constexpr size_t INITIAL_RECEIVE_SIZE = 4095;
    // A read that fills its buffer doubles the next one, up to this: a fast peer cannot make one
    // read allocate without end.
    static constexpr size_t RECEIVE_SIZE_LIMIT = INITIAL_RECEIVE_SIZE << 8;

    // No network activity yet; the port is taken as 16 bits.
    CClientSocket(std::string host, int port);
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Every user calls this right after construction: the socket never waits for the network.
    void setNonBlocking();
    // Queues the chunk and flushes once; true on failure.
    bool send(std::string chunk);
    // Looks the host up, connects and sends as far as the socket allows; true on failure.
    bool flushSendQueue();
    // Bytes still queued, the front chunk counted whole; 0 when all went to the network.
    size_t pendingSendBytes() const;
    // One read; true on failure. outcome tells whether data (in data), the peer's close (the socket
    // is then closed) or nothing arrived.
    bool receive(std::string& data, EReceived& outcome);
    // Ends the connection and forgets the looked-up address; the send queue stays, so the next
    // flush connects again.
    void close();

    const std::string& getHost() const { return host; }
    uint16_t getPort() const { return port; }
    int getErrorStep() const { return errorStep; }
    int getSocketError() const { return socketError; }
    int getConnectState() const { return connectState; }
    size_t getReceiveSize() const { return receiveSize; }
    // Records a failure of a layer above (the HTTP client's own steps); a polled success never
    // clears it, a blocking HTTP request that succeeds does.
    void setError(int step, int error)
    {
        errorStep = step;
        socketError = error;
    }

protected:
    // The next connection goes to another host (a redirect); the current one is closed first.
    void retarget(std::string newHost, int newPort);

private:
    bool fail(int step, int error, bool closeSocket);

    std::string host;
    uint16_t port;
    int errorStep = 0;
    int socketError = 0;
    std::unique_ptr<CAddressLookup> lookup;
    int socket = -1;
    // 0 not connected, 1 connect issued, 2 connected (seen writable).
    int connectState = 0;
    bool nonBlocking = false;
    size_t sentBytes = 0;
    std::deque<std::string> sendQueue;
    size_t receiveSize = INITIAL_RECEIVE_SIZE;
};

} // namespace quorvel
