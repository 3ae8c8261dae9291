// Whether the user or the system has asked the program to end while the window thread is busy and
// reads no messages: a window's close button, or a termination signal. Long work on that thread
// (decoding a large picture) asks now and then and gives up when it is so, so the request is served
// within a moment instead of after the work.
#pragma once

namespace quorvel {

// Reads the pending events of the window system into its queue (leaving them there, in order) and
// looks for a close or a quit among them. False on every thread but the window thread, and when no
// window system runs.
bool isQuitPending();

} // namespace quorvel
