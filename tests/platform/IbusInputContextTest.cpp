// The input context against a real framework: ibus-daemon with the Cangjie table engine, which
// offers candidates for every key.
#include "platform/IbusInputContext.h"
#include "tests/support/IbusDaemon.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

using namespace quorvel;

namespace {

// The condition is tested before the clock and before each pump, so one that already holds returns
// at once. It runs again on every pass, which lets a caller put work such as sending a key into
// it. After ten seconds the result is false, so a silent framework fails the test instead of
// hanging it.
bool pumpUntil(CIbusInputContext& context, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        context.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// X keysyms. A Latin-1 character is its own keysym, which is why 'a' can be passed as it is.
constexpr uint32_t KEY_SPACE = 0x20;
constexpr uint32_t KEY_DOWN = 0xff54;

} // namespace

TEST(IbusInputContext, CandidatesPreeditAndCommitComeFromTheEngine)
{
    CIbusDaemon daemon;
    ASSERT_FALSE(daemon.address().empty()) << "ibus-daemon did not start";
    std::vector<std::string> lines;
    auto context = CIbusInputContext::connect(daemon.address(), [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(context) << (lines.empty() ? "" : lines[0]);
    std::vector<std::string> candidates;
    int selection = -2;
    std::string preedit = "none";
    std::string committed;
    context->onCandidates = [&](const std::vector<std::string>& list, int selected) {
        candidates = list;
        selection = selected;
    };
    context->onPreedit = [&](const std::string& text) { preedit = text; };
    // Appended, not assigned: a text committed twice would fail the comparison below.
    context->onCommit = [&](const std::string& text) { committed += text; };
    context->focus(true);
    ASSERT_TRUE(daemon.setEngine("table:cangjie5"));

    // The engine starts in the background: the first key may come before it is there.
    ASSERT_TRUE(pumpUntil(*context, [&] {
        // Each pass sends the key until candidates arrive, and the release follows only a press
        // that was taken. The result is false even then, so the loop pumps before it looks again.
        if (!candidates.empty())
            return true;
        if (context->processKey('a', 0))
            context->processKey('a', CIbusInputContext::STATE_RELEASE);
        return false;
    }));
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].rfind("日", 0), 0u) << candidates[0];
    EXPECT_EQ(selection, 0);
    EXPECT_TRUE(pumpUntil(*context, [&] { return preedit == "日"; })) << preedit;

    // Down moves the selection, space commits the selected candidate and hides the table.
    ASSERT_TRUE(context->processKey(KEY_DOWN, 0));
    EXPECT_TRUE(pumpUntil(*context, [&] { return selection == 1; })) << selection;
    // Copied before the space key, because hiding the table empties the list. The text ends at the
    // first space: "日 x" would give "日", and an entry without a space stays whole.
    const std::string second = candidates[1].substr(0, candidates[1].find(' '));
    ASSERT_TRUE(context->processKey(KEY_SPACE, 0));
    // The commit and the emptied list come through separate callbacks, so the wait is for both, in
    // either order.
    EXPECT_TRUE(pumpUntil(*context, [&] { return !committed.empty() && candidates.empty(); }));
    EXPECT_EQ(committed, second);
    EXPECT_TRUE(lines.empty());
}

TEST(IbusInputContext, NoFrameworkLeavesItOutWithOneLine)
{
    std::vector<std::string> lines;
    EXPECT_FALSE(CIbusInputContext::connect("unix:path=/nonexistent/ibus", [&](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(lines.size(), 1u);
}

// The framework's address: the variable first, else the file the framework writes for the display.
TEST(IbusInputContext, AddressComesFromTheVariableOrTheDisplaysFile)
{
    std::ifstream idFile("/etc/machine-id");
    std::string machine;
    if (!std::getline(idFile, machine) || machine.empty())
        GTEST_SKIP() << "no machine id here";
    CTempFolder config;
    config.write("ibus/bus/" + machine + "-unix-5", "# written by the framework\nIBUS_ADDRESS=unix:path=/run/five\nIBUS_DAEMON_PID=1\n");
    config.write("ibus/bus/" + machine + "-unix-6", "IBUS_ADDRESS=unix:path=/run/six" + std::string(5000, 'x') + "\n");
    config.write("ibus/bus/" + machine + "-host-7", "IBUS_ADDRESS=unix:path=/run/seven\n");
    // Copied into a string because later setenv and unsetenv calls may invalidate getenv's
    // pointer. The optional keeps an unset variable apart from an empty one.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto savedAddress = saved("IBUS_ADDRESS");
    const auto savedConfig = saved("XDG_CONFIG_HOME");
    unsetenv("IBUS_ADDRESS");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // The display's number picks the file and its screen is dropped, so ":5.0" reads the same file
    // as ":5". A host takes the place of "unix" in the file name, as in "host:7".
    const struct {
        const char* display;
        const char* address;
    } cases[] = {
        { ":5", "unix:path=/run/five" },
        { ":5.0", "unix:path=/run/five" },
        { "host:7", "unix:path=/run/seven" },
        { ":6", "" }, // the file is longer than any the framework writes: only its start is read
        { ":8", "" },
        { "", "" },
        { "../x:5", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CIbusInputContext::findAddress(c.display), c.address) << c.display;
    // The file for :5 is still there, so this answer shows that the variable wins.
    setenv("IBUS_ADDRESS", "unix:path=/run/given", 1);
    EXPECT_EQ(CIbusInputContext::findAddress(":5"), "unix:path=/run/given");

    // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches
    // this restore.
    for (const auto& [name, value] : { std::pair { "IBUS_ADDRESS", savedAddress }, std::pair { "XDG_CONFIG_HOME", savedConfig } }) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}
