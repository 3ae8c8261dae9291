// A library loaded by name tells a load that found no room in the address space, which may succeed
// later, from a library that is not there.
#include "platform/SystemLibrary.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SystemLibrary, ALibraryWithoutRoomIsToldFromAMissingOne)
{
    bool outOfMemory = true;
    EXPECT_EQ(openSystemLibrary("libquorvel-not-installed.so.1", &outOfMemory), nullptr);
    EXPECT_FALSE(outOfMemory) << "a missing library was put down to memory";
#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
    // The Theora decoder's library: installed with the program and not loaded by this test program.
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(64) << 10, [] {
        bool noMemory = false;
        if (openSystemLibrary("libtheoradec.so.1", &noMemory))
            return 1;
        return noMemory ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: it loaded; 2: not told as memory";
#endif
}

} // namespace
} // namespace quorvel
