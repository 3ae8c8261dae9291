// What the engine keeps under a layer's name follows the layer when it is renamed.
#pragma once

#include <string>
#include <utility>

namespace quorvel {

// The entry at `from` moves to `to` and replaces what stood there; when `from` holds nothing, `to`
// is left empty too, as the moved name had nothing to bring.
template <class Map>
void moveMapEntry(Map& map, const std::string& from, const std::string& to)
{
    if (from == to)
        return;
    auto found = map.find(from);
    if (found == map.end()) {
        map.erase(to);
        return;
    }
    auto value = std::move(found->second);
    map.erase(found);
    map[to] = std::move(value);
}

} // namespace quorvel
