#include "net/RequestTimer.h"

#include "net/HttpSocket.h"
#include "platform/EndRequest.h"
#include "platform/QuitPending.h"

namespace quorvel {

CRequestTimer::CLimits CRequestTimer::limits;

namespace {

// Compared by signed difference: the clock wraps.
bool passed(uint32_t now, uint32_t since, uint32_t limit)
{
    return static_cast<int32_t>(now - since) >= static_cast<int32_t>(limit);
}

} // namespace

void CRequestTimer::start(uint32_t now, bool download)
{
    started = now;
    lastProgress = now;
    wholeLimit = download ? limits.downloadMs : limits.requestMs;
    noProgressLimit = limits.noProgressMs;
    lastPending = 0;
    lastReceived = 0;
    lastQuitLook = now;
    endRequested = false;
}

bool CRequestTimer::expired(CHttpSocket& socket, uint32_t now)
{
    const size_t pending = socket.pendingSendBytes();
    const uint64_t received = socket.getBytesReceived();
    if (pending != lastPending || received != lastReceived) {
        lastPending = pending;
        lastReceived = received;
        lastProgress = now;
    }
    // A blocking request holds the window thread: a program asked to end does not wait for it, nor
    // does a close that ends it wait unread behind the request (the window system is asked now and then).
    bool ending = isEndRequested();
    if (!ending && passed(now, lastQuitLook, QUIT_LOOK_MS)) {
        lastQuitLook = now;
        ending = isQuitPending();
    }
    if (ending) {
        endRequested = true;
        socket.setError(CHttpSocket::STEP_TIMED_OUT, WSAEINTR);
        return true;
    }
    if (!passed(now, started, wholeLimit) && !passed(now, lastProgress, noProgressLimit))
        return false;
    socket.setError(CHttpSocket::STEP_TIMED_OUT, WSAETIMEDOUT);
    return true;
}

} // namespace quorvel
