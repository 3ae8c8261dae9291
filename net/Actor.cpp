#include "net/Actor.h"

#include "platform/Socket.h"

#include <utility>

namespace quorvel {

CActor::CActor(int socket, std::string peerAddress) : peerAddress(std::move(peerAddress)), socket(socket) { }

CActor::~CActor()
{
    close();
}

bool CActor::onReceive(const char* data, size_t length)
{
    queueSend(data, length);
    return false;
}

bool CActor::isFinished()
{
    return false;
}

void CActor::queueSend(const char* data, size_t length)
{
    if (length > 0)
        sendQueue.emplace_back(data, length);
}

bool CActor::flushSendQueue()
{
    while (!sendQueue.empty()) {
        const std::string& front = sendQueue.front();
        int error = 0;
        long sent = sendOnSocket(socket, front.data() + sentOfFront, front.size() - sentOfFront, error);
        if (sent < 0) {
            if (error == WSAEWOULDBLOCK)
                return false;
            errorStep = STEP_SEND;
            socketError = error;
            close();
            return true;
        }
        sentOfFront += static_cast<size_t>(sent);
        if (sentOfFront < front.size())
            return false;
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
