// What the Lua host asks of the program that owns it: where its log lines go. The engine object
// answers; a host without one writes no lines.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

class ILuaHost {
public:
    virtual ~ILuaHost() = default;
    // Whether a line of this level reaches the debug output at all.
    virtual bool acceptsLogLevel(int level) = 0;
    // How deep the script is in calls: each level indents a line by two spaces.
    virtual size_t logDepth() = 0;
    // The finished line, line end included; it is not offered to the log filter again.
    virtual void debugOutput(const std::string& line) = 0;
};

} // namespace quorvel
