// Pictures decode on the window thread for the layer tags, and one of tens of millions of pixels
// takes seconds in which the window reads no messages: a close or a termination request would wait
// for it. Decoders ask the watch between rows and give the picture up (a failed load) when the
// program is asked to end; the window system is asked at most every 50 ms. The loader's caller tells
// such a load, cancelled, from one that the file failed (CCancelCheck), and from one that found no
// memory for its pixels.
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
        // True when a picture of this thread found no memory for its pixels meanwhile.
        bool outOfMemory() const { return outOfMemoryOnThisThread != memoryStart; }

    private:
        unsigned start = givenUpOnThisThread;
        unsigned memoryStart = outOfMemoryOnThisThread;
    };

    // A decoder that found no memory for the picture says so before it fails.
    static void noteOutOfMemory() { ++outOfMemoryOnThisThread; }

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
    // Pictures of this thread that found no memory so far.
    static inline thread_local unsigned outOfMemoryOnThisThread = 0;
    std::chrono::steady_clock::time_point nextLook = std::chrono::steady_clock::now() + INTERVAL;
};

} // namespace quorvel
