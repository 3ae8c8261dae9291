// The time limits of one HTTP request. Any byte a server sends counts as progress, so a server that
// trickles a byte every few seconds, or sends interim answers without end, would hold a request for
// ever: the whole request is bounded as well as each stretch without progress (nothing sent,
// nothing received). The clock is the caller's, read as u32 milliseconds that wrap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

class CHttpSocket;

class CRequestTimer {
public:
    struct CLimits {
        // A request whose body is kept in memory.
        uint32_t requestMs = 2 * 60 * 1000;
        // A request whose body is written to a file: downloads may be large and slow.
        uint32_t downloadMs = 10 * 60 * 1000;
        uint32_t noProgressMs = 30 * 1000;
    };
    // The limits every request starts with; a process-wide setting.
    static CLimits limits;

    // Starts timing a request at now.
    void start(uint32_t now, bool download);
    // True once a limit has passed; the socket's error is then step STEP_TIMED_OUT with WSAETIMEDOUT
    // (WSAEINTR when the program is asked to end, or a close that ends it waits on the window thread,
    // which ends every request at once).
    // Progress is a change of the socket's pending or received bytes since the previous call.
    bool expired(CHttpSocket& socket, uint32_t now);
    // The request expired because the program is asked to end: it was cancelled, not failed, and
    // neither the server nor the script is to blame for it.
    bool cancelled() const { return endRequested; }

private:
    uint32_t started = 0;
    uint32_t lastProgress = 0;
    uint32_t wholeLimit = 0;
    uint32_t noProgressLimit = 0;
    size_t lastPending = 0;
    uint64_t lastReceived = 0;
    // Reading the window system's pending events costs more than a poll of the socket.
    static constexpr uint32_t QUIT_LOOK_MS = 50;
    uint32_t lastQuitLook = 0;
    bool endRequested = false;
};

} // namespace quorvel
