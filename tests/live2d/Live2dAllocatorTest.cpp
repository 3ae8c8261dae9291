// The runtime's allocator: aligned blocks at every alignment, and refusals instead of short blocks.
#include "live2d/Live2dAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvel {
namespace {

TEST(Live2dAllocatorTest, AlignedBlocksAreAlignedWritableAndFreedThroughTheStoredAddress)
{
    CLive2dAllocator& allocator = live2dAllocator();
    // 3 is included because the alignment need not be a power of two, so the allocator cannot rely
    // on masking address bits.
    for (size_t alignment : { size_t(1), size_t(3), size_t(8), size_t(16), size_t(64), size_t(4096) }) {
        // Size 0 must still yield a block that is not null and can be freed, because null is the
        // sign of a refusal.
        for (size_t size : { size_t(0), size_t(1), size_t(100) }) {
            void* block = allocator.allocateAligned(size, alignment);
            ASSERT_NE(block, nullptr) << alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
            std::memset(block, 0xAB, size); // the sanitizer checks the whole size is ours
            allocator.deallocateAligned(block);
        }
    }
    // Null is accepted and ignored, as free() does.
    allocator.deallocateAligned(nullptr);
}

TEST(Live2dAllocatorTest, RefusesAlignmentZeroAndSizesThatOverflow)
{
    constexpr size_t most = std::numeric_limits<size_t>::max();
    // Each case makes a different step of the size calculation wrap. An unchecked wrap would end
    // in a small total and a block shorter than asked for, so the allocator must answer with null
    // instead.
    const struct {
        size_t size, alignment;
        const char* why;
    } cases[] = {
        { 16, 0, "alignment 0 has no multiples to move to" },
        { most, 8, "the size plus the stored address wraps" },
        { most - 8, 16, "the padding wraps" },
        { 16, most, "an alignment this large wraps the total (in 32 bits it would be a small block)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(live2dAllocator().allocateAligned(c.size, c.alignment), nullptr) << c.why;
}

} // namespace
} // namespace quorvel
