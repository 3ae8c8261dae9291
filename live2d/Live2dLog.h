// Where Live2D messages go: the runtime's own log lines and the Lua class's argument errors. They
// reach the handler the scripts switch on (through the engine object) and are dropped while none
// is set.
#pragma once

#include <functional>
#include <string>

namespace quorvel {

using Live2dLogHandler = std::function<void(const char* message)>;

// An empty function switches the messages off. Thread of the engine only.
void setLive2dLogHandler(Live2dLogHandler handler);
bool hasLive2dLogHandler();
void live2dLog(const std::string& message);
// The log function handed to the runtime at start-up.
void forwardRuntimeLog(const char* message);

} // namespace quorvel
