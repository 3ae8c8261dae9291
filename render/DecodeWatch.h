// Pictures decode on the window thread for the layer tags, and one of tens of millions of pixels
// takes seconds in which the window reads no messages: a close or a termination request would wait
// for it. Decoders ask the watch between rows and give the picture up (a failed load) when the
// program is asked to end; the window system is asked at most every 50 ms. The loader's caller tells
// such a load, cancelled, from one that the file failed (CCancelCheck).
#pragma once

#include "platform/QuitPending.h"

#include <chrono>

namespace quorvel {

class CDecodeWatch {
public:
    // Made before pictures load on a thread: tells afterwards whether a decode of that thread was
    // given up meanwhile, so that a load cancelled by the end of the program is told from a file
    // that is missing or unreadable, and nothing blames the file.
    class CCancelCheck {
    public:
        bool cancelled() const { return givenUpOnThisThread != start; }

    private:
        unsigned start = givenUpOnThisThread;
    };

    bool quitPending()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextLook)
            return false;
        nextLook = now + INTERVAL;
        if (!isQuitPending())
            return false;
        ++givenUpOnThisThread;
        return true;
    }

private:
    static constexpr std::chrono::milliseconds INTERVAL { 50 };
    // Decodes given up on this thread so far.
    static inline thread_local unsigned givenUpOnThisThread = 0;
    std::chrono::steady_clock::time_point nextLook = std::chrono::steady_clock::now() + INTERVAL;
};

} // namespace quorvel
