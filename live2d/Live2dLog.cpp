#include "live2d/Live2dLog.h"

#include <utility>

namespace quorvel {
namespace {

Live2dLogHandler& handlerSlot()
{
    static Live2dLogHandler handler;
    return handler;
}

} // namespace

void setLive2dLogHandler(Live2dLogHandler handler)
{
    handlerSlot() = std::move(handler);
}

bool hasLive2dLogHandler()
{
    return static_cast<bool>(handlerSlot());
}

void live2dLog(const std::string& message)
{
    forwardRuntimeLog(message.c_str());
}

void forwardRuntimeLog(const char* message)
{
    // A copy, so a handler that switches logging off while it runs stays alive until it returns.
    const Live2dLogHandler handler = handlerSlot();
    if (handler && message)
        handler(message);
}

} // namespace quorvel
