// The integer tweens behind the sound manager's fades.
#include "shell/sound/SoundTweens.h"

#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(SoundFaderTest, ValuesRunLinearlyToTheEndThenFinishOnce)
{
    CFakeClock clock;
    CScopedClock scoped(clock);
    // The start lies 256 ms before the 32-bit clock wraps to 0, so steps 0 and 100 fall before the
    // wrap and step 300 lands at 44. A plain comparison of the two times would go wrong here.
    clock.now = 0xFFFFFF00u; // across the clock's wrap
    CSoundFader fader;
    std::vector<int> values;
    int finished = 0;
    const unsigned id = fader.start(100, -100, 400, [&](int v) { values.push_back(v); }, [&]() { ++finished; });
    EXPECT_NE(id, 0u);
    // The value drops by 200 over 400 ms, so step 100 gives 50; at step 399 the exact value is
    // -99.5 and arrives as -99. Step 500 adds nothing, since the tween has ended.
    for (uint32_t step : { 0u, 100u, 300u, 399u, 400u, 500u })
        fader.update(0xFFFFFF00u + step);
    EXPECT_EQ(values, (std::vector<int> { 100, 50, -50, -99, -100 }));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(fader.isRunning(id));

    // Zero length ends at the next update; a frame time from before the start holds the start value.
    values.clear();
    fader.start(7, 9, 0, [&](int v) { values.push_back(v); }, nullptr);
    fader.start(1, 2, 100, [&](int v) { values.push_back(v); }, nullptr);
    fader.update(clock.now - 5);
    EXPECT_EQ(values, (std::vector<int> { 9, 1 }));
    EXPECT_EQ(fader.getCount(), 1u);
}

TEST(SoundFaderTest, SettersAndCallbacksMayStartAndCancelTweens)
{
    CFakeClock clock;
    CScopedClock scoped(clock);
    CSoundFader fader;
    std::vector<int> values;
    unsigned victim = 0;
    unsigned chained = 0;
    // The setter captures victim by reference, because that id exists only after the second start
    // below.
    fader.start(0, 10, 10, [&](int) { fader.cancel(victim); }, [&]() {
        chained = fader.start(0, 5, 10, [&](int v) { values.push_back(v); }, nullptr);
    });
    victim = fader.start(0, 10, 10, [&](int v) { values.push_back(1000 + v); }, nullptr);
    fader.update(10);
    EXPECT_FALSE(fader.isRunning(victim)) << "cancelled by the first tween's setter before its turn";
    EXPECT_TRUE(fader.isRunning(chained));
    EXPECT_TRUE(values.empty()) << "a tween started during an update waits for the next";
    clock.now = 10;
    // The chained tween reports just its end value, 5, and leaves the fader empty.
    fader.update(20);
    EXPECT_EQ(values, std::vector<int> { 5 });
    EXPECT_EQ(fader.getCount(), 0u);
}

} // namespace
} // namespace quorvel
