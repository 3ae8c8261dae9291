// Linked into the test programs that draw with GL: the leak check runs once every test has ended,
// while the driver's threads wait for work, and not at exit. At exit the driver ends its threads,
// and the checker, stopping every thread to read its stack, can catch one half gone and crash.
#include <gtest/gtest.h>

#include "platform/LeakChecker.h"
#ifdef QUORVEL_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvel {
namespace {

class CLeakCheckBeforeExit : public ::testing::Environment {
public:
    void TearDown() override
    {
#ifdef QUORVEL_LEAK_CHECKER
        __lsan_do_leak_check();
#endif
    }
};

[[maybe_unused]] ::testing::Environment* const leakCheckBeforeExit =
    ::testing::AddGlobalTestEnvironment(new CLeakCheckBeforeExit());

} // namespace
} // namespace quorvel
