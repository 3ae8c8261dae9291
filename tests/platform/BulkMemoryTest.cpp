// Bulk memory and the slot pools' regions: what lies past a block is watched in the AddressSanitizer
// build, and near the limit of the address space both fall back to small pages rather than fail.
#include "platform/BulkMemory.h"
#include "platform/SlotPool.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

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
