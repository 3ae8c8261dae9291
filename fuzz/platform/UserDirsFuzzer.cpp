// The user-dirs.dirs reader: any bytes give a path that is empty or absolute.
#include "platform/SystemPaths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view config(reinterpret_cast<const char*>(data), size);
    for (const char* key : { "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR" }) {
        const std::string path = quorvel::userDirFromConfig(config, key, "/home/user");
        if (!path.empty() && path[0] != '/')
            std::abort();
    }
    return 0;
}
