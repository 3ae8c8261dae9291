// The lines of a text (what a child program wrote, say), without their line feeds.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace quorvel {

inline std::vector<std::string> textLines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace quorvel
