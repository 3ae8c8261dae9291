#include "core/ScriptBlockList.h"

#include <algorithm>

namespace quorvel {

static_assert(CScriptBlockList::BLOCKS_PER_CHUNK > 0, "a chunk holds blocks");
static_assert(alignof(CScriptBlock) <= alignof(void*), "runs are aligned as pointers");

void CScriptBlockList::addChunk()
{
    // Room in the table first, so that a chunk taken is never left unlisted; doubled, as push_back
    // would, since reserve takes the size asked for exactly.
    if (chunks.size() == chunks.capacity())
        chunks.reserve(chunks.empty() ? 16 : 2 * chunks.size());
    auto* chunk = static_cast<CScriptBlock*>(CSlotPool::takeWholeRun());
    chunks.push_back(chunk);
    next = chunk;
    chunkEnd = chunk + BLOCKS_PER_CHUNK;
}

void CScriptBlockList::truncate(std::size_t kept)
{
    if (kept >= count)
        return;
    // From the back: a chunk is given back once the last of its blocks is gone.
    while (count > kept) {
        CScriptBlock* chunk = chunks.back();
        const std::size_t inChunk = static_cast<std::size_t>(next - chunk);
        const std::size_t drop = std::min(inChunk, count - kept);
        for (std::size_t i = 0; i < drop; ++i)
            (--next)->~CScriptBlock();
        count -= drop;
        if (next == chunk) {
            CSlotPool::giveBackWholeRun(chunk);
            chunks.pop_back();
            next = chunks.empty() ? nullptr : chunks.back() + BLOCKS_PER_CHUNK;
            chunkEnd = next;
        }
    }
    if (chunks.empty())
        std::vector<CScriptBlock*>().swap(chunks);
}

} // namespace quorvel
