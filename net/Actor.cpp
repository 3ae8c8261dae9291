/*
 * Queues replies as chunks of memory or file data and writes them to the socket in the order
 * queued. Queueing only appends; bytes leave when flushSendQueue runs, which also loads file
 * chunks piece by piece. The memory and file counts kept along the way decide whether held input
 * may be handled again.
 */
#include "net/Actor.h"

#include "core/File.h"
#include "platform/Socket.h"

#include <algorithm>
#include <utility>

namespace quorvel {

CActor::CActor(int socket, std::string peerAddress) : peerAddress(std::move(peerAddress)), socket(socket) { }

CActor::~CActor()
{
    close();
}

bool CActor::onReceive(const char* data, size_t length)
{
    ++requestsHandled;
    queueSend(data, length);
    return false;
}

bool CActor::isFinished()
{
    return false;
}

void CActor::queueSend(const char* data, size_t length)
{
    // An empty chunk would ask for a send of zero bytes, and a result of 0 ends the flush without
    // removing the chunk, holding up those behind it.
    if (length == 0)
        return;
    CChunk chunk;
    chunk.bytes.assign(data, length);
    queuedMemory += length;
    sendQueue.push_back(std::move(chunk));
}

void CActor::queueFile(std::unique_ptr<CFile> file, uint64_t length)
{
    if (length == 0 || !file)
        return;
    CChunk chunk;
    chunk.file = std::move(file);
    chunk.fileRemaining = length;
    // Only the file count grows here: the chunk holds no bytes until a flush reads its first
    // piece.
    ++queuedFiles;
    sendQueue.push_back(std::move(chunk));
}

bool CActor::isSendBacklogFull() const
{
    // One file at a time: each queued file holds a descriptor.
    return queuedMemory >= SEND_BACKLOG_LIMIT || queuedFiles > 0;
}

void CActor::holdInput(const char* data, size_t length)
{
    // Replaces what was held before rather than adding to it.
    heldInput.assign(data, length);
}

bool CActor::resumeHeldInput()
{
    if (heldInput.empty() || isSendBacklogFull())
        return false;
    // Moved out first, because onReceive may call holdInput again and overwrite heldInput while
    // the bytes are still being read.
    const std::string input = std::move(heldInput);
    heldInput.clear();
    return onReceive(input.data(), input.size());
}

bool CActor::readFilePiece(CChunk& chunk)
{
    // A file of 100000 bytes goes out as pieces of 65536 and 34464.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.fileRemaining, FILE_PIECE_SIZE));
    chunk.bytes.resize(want);
    const size_t got = chunk.file->read(chunk.bytes.data(), want);
    if (got != want)
        return false;
    chunk.fileRemaining -= got;
    queuedMemory += got;
    return true;
}

bool CActor::flushSendQueue()
{
    size_t budget = FLUSH_LIMIT;
    while (!sendQueue.empty() && budget > 0) {
        CChunk& front = sendQueue.front();
        // True for a new file chunk too, where both sizes are 0, so the first piece and later ones
        // load the same way.
        if (sentOfFront == front.bytes.size() && front.fileRemaining > 0) {
            sentOfFront = 0;
            queuedMemory -= front.bytes.size();
            front.bytes.clear();
            // A file that shrank under its reply cannot give the length promised: the client must
            // not take what follows for the rest of it.
            if (!readFilePiece(front)) {
                errorStep = STEP_SEND;
                // No socket call failed, so the error stays 0 and tells a short file from a
                // network error.
                socketError = 0;
                close();
                return true;
            }
        }
        int error = 0;
        const size_t want = std::min(front.bytes.size() - sentOfFront, budget);
        long sent = sendOnSocket(socket, front.bytes.data() + sentOfFront, want, error);
        if (sent < 0) {
            if (error == WSAEWOULDBLOCK)
                return false;
            errorStep = STEP_SEND;
            socketError = error;
            close();
            return true;
        }
        if (sent == 0)
            return false;
        sentOfFront += static_cast<size_t>(sent);
        bytesSent += static_cast<uint64_t>(sent);
        budget -= static_cast<size_t>(sent);
        if (sentOfFront < front.bytes.size() || front.fileRemaining > 0)
            continue;
        // The memory count falls by a whole chunk or piece once it is sent, not with each partial
        // send. For a file, only the last piece is still counted here.
        queuedMemory -= front.bytes.size();
        if (front.file)
            --queuedFiles;
        sendQueue.pop_front();
        sentOfFront = 0;
    }
    return false;
}

void CActor::close()
{
    closeSocket(socket);
    socket = -1;
}

} // namespace quorvel
