// The tags that built each layer, by the exact text of their "id": loading a slot save runs them
// again to rebuild the layer tree. The save data owns one of these; the layer tags edit it.
#pragma once

#include "core/ScriptBlock.h"

#include <map>
#include <string>
#include <vector>

namespace quorvel {

class CLayerTagHistory {
public:
    using Lists = std::map<std::string, std::vector<CScriptBlock>>;

    // The list of id becomes this one block.
    void replace(const std::string& id, const CScriptBlock& block);
    void append(const std::string& id, const CScriptBlock& block);
    // Folds block into the newest block of its own id with the same name whose keys all exist in
    // both with equal values (no keys: the newest of that name); appends it when none matches.
    // A block without "id" is not recorded.
    void merge(const CScriptBlock& block, const std::vector<std::string>& keys);
    // Removes every block of that name whose parameters hold all of filter.
    void erase(const std::string& id, const std::string& tagName, const std::map<std::string, std::string>& filter);
    void drop(const std::string& id);
    // Moves the list of from to `to` (replacing what `to` had) and rewrites each block's "id"; false
    // when from has no list.
    bool move(const std::string& from, const std::string& to);
    // The list of id becomes blocks (replacing what id had), each block's "id" rewritten to it; no
    // blocks leave id with no list.
    void place(const std::string& id, std::vector<CScriptBlock> blocks);
    const std::vector<CScriptBlock>* find(const std::string& id) const;

    Lists lists;
};

} // namespace quorvel
