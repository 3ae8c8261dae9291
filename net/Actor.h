// One accepted connection of a CServerSocket: it takes the bytes that arrive and queues the bytes to
// send, which the server's polls write out as the socket accepts them. The plain actor echoes.
//
// A client may send requests faster than it reads the replies, or never read at all: while the
// replies waiting to go out are over SEND_BACKLOG_LIMIT, or a file is still being sent, the server
// reads no more from the connection and the actor keeps the rest of a receive for later, so what a
// connection holds stays bounded whatever its client sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace quorvel {

class CFile;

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
    // Queues length bytes of the file, read a piece at a time as the socket takes them, so that a
    // large file is never held whole. A file that ends early closes the connection.
    void queueFile(std::unique_ptr<CFile> file, uint64_t length);
    bool hasQueuedSend() const { return !sendQueue.empty(); }
    // Sends what the socket takes now, at most FLUSH_LIMIT bytes; true when a send failed (or a file
    // ran short) and the connection was closed.
    bool flushSendQueue();
    void close();
    int getSocket() const { return socket; }

    // Bytes queued in memory and not yet sent.
    size_t queuedBytes() const { return queuedMemory; }
    // The connection takes no further requests until its replies have gone out.
    bool isSendBacklogFull() const;
    bool hasHeldInput() const { return !heldInput.empty(); }
    // Gives the bytes kept back by holdInput to onReceive once the backlog allows; true when the
    // connection is to be closed.
    bool resumeHeldInput();

    // The server receives into this buffer; one byte stays free for a terminating zero.
    static constexpr size_t RECEIVE_BUFFER_SIZE = 4096;
    char receiveBuffer[RECEIVE_BUFFER_SIZE] = {};

    // Kept for inspection only.
    const std::string peerAddress;
    int errorStep = 0;
    int socketError = 0;
    // Requests handled so far (every receive, for the plain actor); the server counts a new one as
    // the connection being in use.
    uint64_t requestsHandled = 0;
    // Bytes handed to the network so far.
    uint64_t bytesSent = 0;
    // Set by the server: when the connection last handled a request or sent bytes.
    uint32_t lastActivity = 0;

    // Error steps of a connection.
    static constexpr int STEP_RECEIVE = 80;
    static constexpr int STEP_SEND = 108;

    static constexpr size_t SEND_BACKLOG_LIMIT = 2u << 20;
    static constexpr size_t FLUSH_LIMIT = 256u << 10;
    static constexpr size_t FILE_PIECE_SIZE = 64u << 10;

protected:
    // Keeps the unread rest of a receive until the backlog allows more requests.
    void holdInput(const char* data, size_t length);

private:
    struct CChunk {
        std::string bytes;
        // A file chunk: bytes holds the piece being sent, the file the rest.
        std::unique_ptr<CFile> file;
        uint64_t fileRemaining = 0;
    };
    // Reads the next piece of the front file chunk into its bytes; false when the file ran short.
    bool readFilePiece(CChunk& chunk);

    int socket;
    // Bytes of the front chunk already sent.
    size_t sentOfFront = 0;
    std::deque<CChunk> sendQueue;
    size_t queuedMemory = 0;
    size_t queuedFiles = 0;
    std::string heldInput;
};

} // namespace quorvel
