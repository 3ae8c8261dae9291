// One accepted connection of a CServerSocket: it takes the bytes that arrive and queues the bytes to
// send, which the server's polls write out as the socket accepts them. The plain actor echoes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace quorvel {

class CActor {
public:
    // Owns the socket from here on; the destructor closes it.
    CActor(int socket, std::string peerAddress);
    virtual ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // The bytes of one receive; true when the connection is to be closed. The plain actor queues a
    // copy of them.
    virtual bool onReceive(const char* data, size_t length);
    // An actor that has said all it will is closed by the next poll.
    virtual bool isFinished();

    void queueSend(const char* data, size_t length);
    bool hasQueuedSend() const { return !sendQueue.empty(); }
    // Sends what the socket takes now; true when a send failed and the connection was closed.
    bool flushSendQueue();
    void close();
    int getSocket() const { return socket; }

    // The server receives into this buffer; one byte stays free for a terminating zero.
    static constexpr size_t RECEIVE_BUFFER_SIZE = 4096;
    char receiveBuffer[RECEIVE_BUFFER_SIZE] = {};

    // Kept for inspection only.
    const std::string peerAddress;
    int errorStep = 0;
    int socketError = 0;

    // Error steps of a connection.
    static constexpr int STEP_RECEIVE = 80;
    static constexpr int STEP_SEND = 108;

private:
    int socket;
    // Bytes of the front chunk already sent.
    size_t sentOfFront = 0;
    std::deque<std::string> sendQueue;
};

} // namespace quorvel
