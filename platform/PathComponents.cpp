/*
 * Cuts a name at its slashes in one left-to-right scan.
 */
#include "platform/PathComponents.h"

namespace quorvel {

std::vector<std::string_view> pathComponents(std::string_view name)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (end > start)
            parts.push_back(name.substr(start, end - start));
        // Steps past the slash; after the last part it passes size() and ends the loop: "a/b"
        // gives 0, 2, 4.
        start = end + 1;
    }
    return parts;
}

} // namespace quorvel
