// The screen watches on real servers: a virtual X display whose screen saver is switched on with
// xset, and a private message bus whose login manager stand-in signals Lock.
#include "platform/ScreenWatch.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace quorvel;

namespace {

// Polls the watch until it reports something or timeoutMs pass; what it reported.
unsigned waitForEvents(IScreenWatch& watch, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (const unsigned events = watch.takeEvents())
            return events;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

bool xset(const std::string& display, const std::string& arguments)
{
    return std::system(("xset -display " + display + " " + arguments).c_str()) == 0;
}

} // namespace

TEST(DisplayPowerWatch, AScreenSaverSwitchedOnIsReportedOncePerActivation)
{
    CVirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    std::vector<std::string> lines;
    auto watch = watchDisplayPower(display.name(), [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(watch) << "the screen saver can be watched";
    // The virtual server has no display power management: that part alone is left out, said once.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("display power management"), std::string::npos) << lines[0];
    EXPECT_EQ(watch->takeEvents(), 0u);

    for (int activation = 0; activation < 2; ++activation) {
        ASSERT_TRUE(xset(display.name(), "s activate"));
        EXPECT_EQ(waitForEvents(*watch), unsigned(IScreenWatch::EVENT_MONITOR_OFF)) << "activation " << activation;
        EXPECT_EQ(watch->takeEvents(), 0u) << "a screen saver that stays on is no new event";
        ASSERT_TRUE(xset(display.name(), "s reset"));
    }
    EXPECT_EQ(lines.size(), 1u);
}

TEST(DisplayPowerWatch, NoDisplayLeavesTheWatchOutWithOneLine)
{
    std::vector<std::string> lines;
    auto watch = watchDisplayPower("unix:/nonexistent/X0", [&](const std::string& line) { lines.push_back(line); });
    EXPECT_FALSE(watch);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no X display"), std::string::npos) << lines[0];
}

TEST(SessionLockWatch, OnlyTheLoginManagersLockOfThisSessionIsReported)
{
    CPrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    CFakeLoginManager loginManager(bus.address(), "c7");
    ASSERT_TRUE(loginManager.ready());
    std::vector<std::string> lines;
    auto watch = watchSessionLock(bus.address(), [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(watch);
    // The answer naming the session comes while the watch is polled.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loginManager.sessionQueries() == 0 && std::chrono::steady_clock::now() < end)
        EXPECT_EQ(watch->takeEvents(), 0u);
    ASSERT_EQ(loginManager.sessionQueries(), 1);

    // Another session's lock, and this session's lock sent by a client that is not the login
    // manager, reach the watch but end nothing.
    loginManager.lock("c8");
    loginManager.lock("c7", true);
    ASSERT_TRUE(loginManager.waitForLocksDelivered(2));
    EXPECT_EQ(waitForEvents(*watch, 300), 0u);

    loginManager.lock("c7");
    EXPECT_EQ(waitForEvents(*watch), unsigned(IScreenWatch::EVENT_SESSION_LOCKED));
    EXPECT_EQ(watch->takeEvents(), 0u);
    EXPECT_TRUE(lines.empty()) << lines[0];
}

TEST(SessionLockWatch, ABusOrLoginManagerThatIsMissingLeavesTheWatchOutWithOneLine)
{
    std::vector<std::string> lines;
    auto log = [&](const std::string& line) { lines.push_back(line); };
    EXPECT_FALSE(watchSessionLock("unix:path=/nonexistent/bus", log));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no system bus"), std::string::npos) << lines[0];

    // A bus without the login manager: the question for the session fails, once.
    lines.clear();
    CPrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    auto watch = watchSessionLock(bus.address(), log);
    ASSERT_TRUE(watch);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines.empty() && std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(watch->takeEvents(), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no login session"), std::string::npos) << lines[0];
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(watch->takeEvents(), 0u);
    EXPECT_EQ(lines.size(), 1u);
}
