#include "core/ScriptBlockList.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

namespace {

constexpr std::size_t PER_CHUNK = CScriptBlockList::BLOCKS_PER_CHUNK;

void append(CScriptBlockList& list, std::size_t count)
{
    for (std::size_t i = list.size(), end = list.size() + count; i < end; ++i)
        list.emplace_back("b", CParamMap("n", std::to_string(i)), static_cast<int>(i) + 1);
}

// Each block's line is its index + 1, and iteration meets them in order.
void expectInOrder(const CScriptBlockList& list, const char* why)
{
    std::size_t seen = 0;
    for (const CScriptBlock& block : list) {
        ASSERT_EQ(block.line, static_cast<int>(seen) + 1) << why;
        ASSERT_EQ(&block, &list[seen]) << why;
        ++seen;
    }
    EXPECT_EQ(seen, list.size()) << why;
}

} // namespace

// Code keeps a block's address (the caret's block, a [lua] block running) while the file grows
// behind it: a later part of a long script is appended in place.
TEST(ScriptBlockListTest, BlocksKeepTheirAddressesAsTheListGrowsMovesAndShrinks)
{
    CScriptBlockList list;
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    append(list, 1);
    const CScriptBlock* first = &list[0];
    append(list, PER_CHUNK - 1);
    const CScriptBlock* lastOfChunk = &list[PER_CHUNK - 1];
    expectInOrder(list, "one full chunk: its end is the list's end");
    append(list, 2 * PER_CHUNK + 5);
    EXPECT_EQ(&list[0], first) << "growth moves no block";
    EXPECT_EQ(&list[PER_CHUNK - 1], lastOfChunk);
    EXPECT_EQ(list[0].params.get("n"), "0");
    expectInOrder(list, "across chunks");

    CScriptBlockList moved(std::move(list));
    // The list promises to be empty after a move: read on purpose.
    // NOLINTNEXTLINE(bugprone-use-after-move)
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(&moved[0], first) << "a move takes the blocks where they lie";
    CScriptBlockList other;
    append(other, 3);
    other.swap(moved);
    EXPECT_EQ(&other[PER_CHUNK - 1], lastOfChunk) << "so does a swap";
    EXPECT_EQ(moved.size(), 3u);
    moved = std::move(other);
    EXPECT_EQ(moved.size(), 3 * PER_CHUNK + 5);
    EXPECT_EQ(&moved[0], first);

    // Cut back as a parse cut short by a lack of memory is, to a chunk's end and inside one.
    for (const std::size_t kept : { 2 * PER_CHUNK, PER_CHUNK + 7, std::size_t(0) }) {
        moved.truncate(kept);
        ASSERT_EQ(moved.size(), kept);
        expectInOrder(moved, "cut back");
        append(moved, PER_CHUNK + 1);
        expectInOrder(moved, "grown again after a cut");
        moved.truncate(kept);
    }
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(moved.begin() == moved.end());
}
