// Whether the user or the system has asked the program to end while it is busy and reads no
// messages: a window's close button, or a termination signal. Long work (decoding a large picture on
// the window thread, or on the loading worker that the teardown waits for) asks now and then and
// gives up when it is so, so the request is served within a moment instead of after the work.
#pragma once

#include <functional>

namespace quorvel {

// True on every thread once the end of the program is requested (EndRequest.h). On the window
// thread it also reads the pending events of the window system into its queue (leaving them there,
// in order) and looks for a close or a quit among them; elsewhere, and when no window system runs,
// that part is false.
bool isQuitPending();

// Tells a busy window thread whether a close seen among the pending events ends the program: true
// makes it an end request at once (requestEnd), as though it had been served; false leaves it for
// the message loop (the game takes it) and isQuitPending false. Without an answer every close
// counts as pending. Asked on the window thread only.
void setCloseQuestion(std::function<bool()> closeEndsTheProgram);

} // namespace quorvel
