#include "platform/GlContext.h"

#include <filesystem>
#include <string>

namespace quorvel {

bool graphicsDeviceAvailable()
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Mesa's hardware drivers open a DRM node; NVIDIA's own driver its control device; WSL's GL
    // goes through the host's GPU device.
    for (const char* node : { "/dev/nvidiactl", "/dev/dxg" }) {
        if (fs::exists(node, error))
            return true;
    }
    for (fs::directory_iterator entry("/dev/dri", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0)
            return true;
    }
    return false;
}

} // namespace quorvel
