/*
 * Keeps a list of tag blocks for each layer id, oldest first, so that running a list from the
 * front repeats the layer's making. New blocks join at the end, and merge searches from there to
 * change the newest match in place. Ids are compared as whole text: an edit of "1" does not touch
 * "1.2", so callers handle the layers below themselves.
 */
#include "engine/tags/LayerTagHistory.h"

#include <algorithm>

namespace quorvel {

void CLayerTagHistory::replace(const std::string& id, const CScriptBlock& block)
{
    lists[id] = { block };
}

void CLayerTagHistory::append(const std::string& id, const CScriptBlock& block)
{
    lists[id].push_back(block);
}

void CLayerTagHistory::merge(const CScriptBlock& block, const std::vector<std::string>& keys)
{
    if (!block.params.contains("id"))
        return;
    std::vector<CScriptBlock>& list = lists[block.params.get("id")];
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (entry->name.str() != block.name.str())
            continue;
        const bool same = std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return entry->params.contains(key) && block.params.contains(key)
                && entry->params.get(key) == block.params.get(key);
        });
        if (!same)
            continue;
        // Parameters that only the older block has are kept, and it keeps its place in the order.
        for (const auto& [key, value] : block.params)
            entry->params.set(key, value);
        return;
    }
    list.push_back(block);
}

void CLayerTagHistory::erase(const std::string& id, const std::string& tagName,
                             const std::map<std::string, std::string>& filter)
{
    auto list = lists.find(id);
    if (list == lists.end())
        return;
    std::erase_if(list->second, [&](const CScriptBlock& entry) {
        if (entry.name.str() != tagName)
            return false;
        return std::all_of(filter.begin(), filter.end(), [&](const auto& pair) {
            return entry.params.contains(pair.first) && entry.params.get(pair.first) == pair.second;
        });
    });
}

void CLayerTagHistory::drop(const std::string& id)
{
    lists.erase(id);
}

bool CLayerTagHistory::move(const std::string& from, const std::string& to)
{
    auto list = lists.find(from);
    if (list == lists.end())
        return false;
    // The blocks are taken out before the entry is erased, so moving an id onto itself loses
    // nothing.
    std::vector<CScriptBlock> blocks = std::move(list->second);
    lists.erase(list);
    place(to, std::move(blocks));
    return true;
}

void CLayerTagHistory::place(const std::string& id, std::vector<CScriptBlock> blocks)
{
    lists.erase(id);
    if (blocks.empty())
        return;
    // merge and the replayed tags go by the id inside the block, so it must agree with the list's
    // key.
    for (CScriptBlock& block : blocks)
        block.params.set("id", id);
    lists[id] = std::move(blocks);
}

const std::vector<CScriptBlock>* CLayerTagHistory::find(const std::string& id) const
{
    auto list = lists.find(id);
    return list == lists.end() ? nullptr : &list->second;
}

} // namespace quorvel
