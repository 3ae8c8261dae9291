// The engine's Lua state when memory runs out while it is made.
#include "lua/Lua.h"
#include "tests/support/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

extern "C" {
#include "lauxlib.h"
}

namespace quorvel {
namespace {

// States are made and kept, with methods added, until memory runs out: wherever it runs out, in the
// state itself, its libraries or the methods, it is thrown as std::bad_alloc for the program to tell,
// never the panic that ends the program or a null state used. Only where small blocks take fresh
// address space: the sanitizers' heaps lie in space they reserved at the start.
#if defined(QUORVEL_ADDRESS_SPACE_LIMITS) && !defined(__SANITIZE_ADDRESS__)
int noop(lua_State*) { return 0; }

TEST(LuaState, AStateWithoutMemoryIsThrownAsSuch)
{
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(1) << 20, [] {
        static const luaL_Reg methods[] = { { "a", noop }, { "b", noop }, { "c", noop }, { nullptr, nullptr } };
        std::vector<std::unique_ptr<CLua>> states;
        states.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            try {
                states.push_back(std::make_unique<CLua>(0));
                for (int j = 0; j < 50; ++j)
                    states.back()->registerMethods(methods, nullptr);
            } catch (const std::bad_alloc&) {
                return 0;
            }
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "-1: a signal; 1: memory never ran out, or the panic ended the child; 98: something other than "
                            "bad_alloc was thrown";
}
#endif

} // namespace
} // namespace quorvel
