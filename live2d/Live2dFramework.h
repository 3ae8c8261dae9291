// The model runtime's lifetime: started (with our allocator and log function) by the first
// Live2D surface of the process, disposed when the last surface and model holding it are gone,
// so no runtime object outlives the runtime and a later surface starts it afresh.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <functional>
#include <memory>

namespace quorvel {

class CLive2dFramework {
public:
    using RuntimeFactory = std::function<std::unique_ptr<ILive2dRuntime>()>;

    // The running runtime, started now when none runs; null (logged) when start-up fails.
    static std::shared_ptr<ILive2dRuntime> acquire();
    static bool isRunning();
    // The runtime the next start-up makes; an empty function restores the JSON-backed one.
    static void setRuntimeFactory(RuntimeFactory factory);
};

} // namespace quorvel
