#include "net/ProcessCommunication.h"

#include "core/ByteOrder.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quorvel {

namespace {

// The length word before the payload.
const uint32_t LENGTH_BYTES = 4;

// The payload room of a mapped block, which may be larger than a length word can count.
uint32_t payloadRoom(uint64_t blockSize)
{
    if (blockSize < LENGTH_BYTES)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(blockSize - LENGTH_BYTES, UINT32_MAX));
}

} // namespace

CProcessCommunication::CProcessCommunication(const char* name, uint32_t size) : size(size)
{
    const std::string base = name ? name : "";
    if (size != 0) {
        // A block without room for the length word could carry nothing.
        if (size < LENGTH_BYTES)
            return;
        mapping = CSharedMemory::create(base + "_map", size);
        requestEvent = CNamedEvent::create(base + "_server");
        replyEvent = CNamedEvent::create(base + "_client");
    } else {
        mapping = CSharedMemory::open(base + "_map");
        requestEvent = CNamedEvent::open(base + "_server");
        replyEvent = CNamedEvent::open(base + "_client");
    }
    open = mapping && requestEvent && replyEvent;
}

CProcessCommunication::~CProcessCommunication() = default;

void CProcessCommunication::onRequest(void*, uint32_t&) {}

void CProcessCommunication::onReply(const void*, uint32_t) {}

uint32_t CProcessCommunication::payloadCapacity() const
{
    return mapping ? payloadRoom(mapping->currentSize()) : 0;
}

bool CProcessCommunication::send(const void* data, uint32_t length)
{
    if (!open || !isSendingSide() || (!data && length != 0))
        return true;
    if (awaitingReply) {
        enqueue(data, length);
        return false;
    }
    return writeMessage(data, length);
}

bool CProcessCommunication::poll()
{
    if (!open)
        return true;
    if (!isSendingSide())
        return answerRequest();
    if (awaitingReply)
        return readReply();
    if (outgoing.empty())
        return false;
    const std::shared_ptr<CMemory> front = outgoing.front();
    // A message that cannot be written now stays first in line for the next poll.
    if (writeMessage(front->getData(), front->getSize()))
        return true;
    outgoingBytes -= front->getSize();
    outgoing.pop_front();
    return false;
}

void CProcessCommunication::enqueue(const void* data, uint32_t length)
{
    // Nothing longer than the block can hold is ever written, so a longer copy would only hold
    // memory while the other side is silent.
    const uint32_t room = payloadCapacity();
    const uint32_t kept = std::min(length, room);
    auto copy = std::make_shared<CMemory>(data, kept);
    if (kept < length && kept > 0)
        copy->getData()[kept - 1] = '\0';
    outgoing.push_back(copy);
    outgoingBytes += kept;
    while (outgoing.size() > 1 && (outgoing.size() > QUEUE_MESSAGE_LIMIT || outgoingBytes > QUEUE_BYTE_LIMIT)) {
        outgoingBytes -= outgoing.front()->getSize();
        outgoing.pop_front();
    }
}

bool CProcessCommunication::writeMessage(const void* data, uint32_t length)
{
    {
        CSharedMemoryView view = mapping->map();
        if (!view.data() || view.size() < LENGTH_BYTES)
            return true;
        // The block's size comes from the mapping itself: a message longer than its room is cut,
        // and the cut text keeps a terminating zero.
        const uint32_t written = std::min(length, payloadRoom(view.size()));
        unsigned char* payload = view.data() + LENGTH_BYTES;
        if (written > 0)
            std::memcpy(payload, data, written);
        if (written < length && written > 0)
            payload[written - 1] = '\0';
        storeLittleU32(view.data(), written);
    }
    if (!requestEvent->set())
        return true;
    awaitingReply = true;
    return false;
}

bool CProcessCommunication::readReply()
{
    if (!replyEvent->tryWait())
        return false;
    // The answer is in: whatever it holds, the next message may go.
    awaitingReply = false;
    CSharedMemoryView view = mapping->map();
    if (!view.data() || view.size() < LENGTH_BYTES)
        return true;
    const uint32_t length = std::min(loadLittleU32(view.data()), payloadRoom(view.size()));
    onReply(view.data() + LENGTH_BYTES, length);
    return false;
}

bool CProcessCommunication::answerRequest()
{
    if (!requestEvent->tryWait())
        return false;
    bool failed = true;
    {
        CSharedMemoryView view = mapping->map();
        if (view.data() && view.size() >= LENGTH_BYTES) {
            const uint32_t room = payloadRoom(view.size());
            uint32_t length = std::min(loadLittleU32(view.data()), room);
            onRequest(view.data() + LENGTH_BYTES, length);
            storeLittleU32(view.data(), std::min(length, room));
            failed = false;
        }
    }
    // The sender waits for this event before it writes again: it is set even when the block could
    // not be read, or the channel would stall for good.
    if (!replyEvent->set())
        failed = true;
    return failed;
}

} // namespace quorvel
