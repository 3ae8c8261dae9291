// Bulk memory and the slot pools' regions: what lies past a block is watched in the AddressSanitizer
// build, and near the limit of the address space both fall back to small pages rather than fail.
#include "platform/BulkMemory.h"
#include "platform/SlotPool.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace quorvel {
namespace {

TEST(BulkMemory, BytesPastABlockAreWatched)
{
#ifndef QUORVEL_LEAK_CHECKER
    GTEST_SKIP() << "only the AddressSanitizer build watches them";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A block of huge pages and a zeroed one of small pages, neither a whole number of pages long.
    for (const bool zeroed : { false, true }) {
        const std::size_t length = (std::size_t(5) << 20) / (zeroed ? 16 : 2) + 3;
        CBulkMemory block = zeroed ? CBulkMemory::zeroed(length) : CBulkMemory(length);
        block.data()[length - 1] = 1;
        EXPECT_DEATH(static_cast<volatile uint8_t*>(block.data())[length + 5] = 1, "use-after-poison");
    }
#endif
}

TEST(BulkMemory, PagesReadAlreadyGoToTheSlotPoolsWholeHugePagesAtATime)
{
    constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
    const std::size_t length = 3 * HUGE_PAGE + 1000;
    CBulkMemory text = CBulkMemory::shortLived(length);
    std::memset(text.data(), 'a', length);
    text.passToSlotPools(text.data() + HUGE_PAGE - 1); // a huge page read in part stays the block's
    text.passToSlotPools(text.data() + 2 * HUGE_PAGE + 5);
    text.passToSlotPools(text.data() + HUGE_PAGE); // behind what is passed already: nothing happens

    // Slots enough to use up what runs the pools had at hand, then the two huge pages passed.
    constexpr std::size_t SLOT = 1024;
    CSlotPool pool(SLOT);
    std::vector<void*> slots;
    std::size_t inPassedPages = 0;
    for (std::size_t i = 0; i < 5 * HUGE_PAGE / SLOT; ++i) {
        auto* slot = static_cast<uint8_t*>(pool.allocate());
        std::memset(slot, 'b', SLOT);
        slots.push_back(slot);
        if (slot >= text.data() && slot < text.data() + 2 * HUGE_PAGE)
            ++inPassedPages;
    }
    EXPECT_GT(inPassedPages, HUGE_PAGE / SLOT) << "the pools' runs come from the passed pages";
    EXPECT_EQ(text.data()[2 * HUGE_PAGE], 'a') << "the rest stays the block's";
    EXPECT_EQ(text.data()[length - 1], 'a');
    for (void* slot : slots)
        pool.release(slot);

    // A block on the heap keeps its pages.
    CBulkMemory small = CBulkMemory::shortLived(1000);
    std::memset(small.data(), 'c', 1000);
    small.passToSlotPools(small.data() + 1000);
    EXPECT_EQ(small.data()[0], 'c');
}

#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
TEST(BulkMemory, BlocksAndPoolsTakeSmallPagesWhereHugePagesFindNoRoom)
{
    // Each case in a child whose address space may grow by 3.5 MB: room for a block or region of
    // 2 MB, not for the 4 MB mapped to find a huge page's alignment in.
    constexpr std::size_t MARGIN = std::size_t(7) << 19;
    const int blockStatus = test::exitStatusWithAddressSpaceMargin(MARGIN, [] {
        try {
            const std::size_t length = (std::size_t(2) << 20) + 100;
            CBulkMemory block = CBulkMemory::shortLived(length);
            std::memset(block.data(), 7, length);
            return 0;
        } catch (const std::bad_alloc&) {
            return 1;
        }
    });
    EXPECT_EQ(blockStatus, 0) << "1: no block";
    const int poolStatus = test::exitStatusWithAddressSpaceMargin(MARGIN, [] {
        // Slots until the address space runs out: that must be where not even a region of small
        // pages fits any more.
        const std::size_t limit = test::addressSpaceBytes() + MARGIN;
        CSlotPool slots(64);
        try {
            for (;;)
                std::memset(slots.allocate(), 7, 64);
        } catch (const std::bad_alloc&) {
            return limit - test::addressSpaceBytes() < (std::size_t(2) << 20) ? 0 : 2;
        }
    });
    EXPECT_EQ(poolStatus, 0) << "2: a region refused with room for one";
}
#endif

} // namespace
} // namespace quorvel
