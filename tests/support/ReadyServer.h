// Starts a server for a test (a display server, a message bus) that tells on a descriptor of its own
// when it accepts clients, so that no test connects before it is there or guesses its address.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The descriptor the server writes its ready line to; argv names it where the server asks for it.
constexpr int SERVER_READY_FD = 3;

// Starts argv with its output silenced and waits up to timeoutMs for the line it writes to
// SERVER_READY_FD; that line without its line feed, "" when none came. pid is the server's process,
// 0 when it could not be started.
std::string startReadyServer(std::vector<std::string> argv, int timeoutMs, int& pid);

} // namespace quorvel
