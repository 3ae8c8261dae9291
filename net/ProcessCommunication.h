// A message channel between two processes of the same user on this machine: a named shared block
// and two named events. The receiving side (a debugging tool) makes the objects; the sending side
// (the engine) opens them, writes one message at a time into the block and waits for the answer,
// written in place, before it writes the next; messages sent meanwhile wait in a queue. Both sides
// are driven by polls from one thread and never block.
//
// The block holds a 4-byte little-endian length and then that many payload bytes, for a message
// and for its answer alike. The other process is not trusted with lengths: every length read from
// the block, or set by a handler, is clamped to the block as it is mapped. A message longer than
// the block's payload room is cut to fit, its last byte made a zero so that a text stays terminated.
#pragma once

#include "core/Memory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace quorvel {

class CNamedEvent;
class CSharedMemory;

class CProcessCommunication {
public:
    // While the other side does not answer, the queue keeps at most this many messages and bytes;
    // the oldest go first, the newest is always kept.
    static constexpr size_t QUEUE_MESSAGE_LIMIT = 256;
    static constexpr uint64_t QUEUE_BYTE_LIMIT = 1 << 20;

    // size non-zero: the receiving side, which makes the block of that size and the two events
    // (name + "_map", "_server", "_client"). size 0: the sending side, which opens the objects the
    // receiving side made; when they are missing or another user's, the channel stays closed.
    CProcessCommunication(const char* name, uint32_t size);
    virtual ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    // Receiving side: a message of length bytes is at data. The handler may write an answer of up to
    // payloadCapacity() bytes in its place and set length to its size.
    virtual void onRequest(void* data, uint32_t& length);
    // Sending side: the answer to the last message.
    virtual void onReply(const void* data, uint32_t length);

    // Sending side only: writes the message now, or queues a copy while an answer is awaited.
    // True when it failed (closed channel, receiving side, block unusable).
    bool send(const void* data, uint32_t length);
    // One step: the sending side reads an answer that came in, else writes the oldest queued message;
    // the receiving side answers a message that came in. True when it failed.
    bool poll();

    bool isOpen() const { return open; }
    bool isAwaitingReply() const { return awaitingReply; }
    size_t queuedMessages() const { return outgoing.size(); }
    // The most payload bytes the block holds now; 0 when it cannot be read.
    uint32_t payloadCapacity() const;

private:
    bool isSendingSide() const { return size == 0; }
    bool writeMessage(const void* data, uint32_t length);
    bool readReply();
    bool answerRequest();
    void enqueue(const void* data, uint32_t length);

    uint32_t size;
    std::unique_ptr<CSharedMemory> mapping;
    std::unique_ptr<CNamedEvent> requestEvent;
    std::unique_ptr<CNamedEvent> replyEvent;
    bool open = false;
    bool awaitingReply = false;
    std::deque<std::shared_ptr<CMemory>> outgoing;
    uint64_t outgoingBytes = 0;
};

} // namespace quorvel
