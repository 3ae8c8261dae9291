// Debug mode 2 on the real engine, with the test playing the debugging tool on the real channel.
#include "net/ProcessCommunication.h"
#include "tests/support/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::string_literals;

// The tool: records every message and answers it with nothing.
struct CTool : CProcessCommunication {
    CTool() : CProcessCommunication(CQuorvel::DEBUG_CHANNEL_NAME, 4096) {}
    void onRequest(void* data, uint32_t& length) override
    {
        received.emplace_back(static_cast<const char*>(data), length);
        length = 0;
    }
    std::vector<std::string> received;
};

// The engine's channel name is fixed, so every case that needs it runs here, one after another,
// never beside another test.
TEST(DebugChannelTest, TheEngineSendsEachFramesLogToTheToolAndSaysExitAtItsEnd)
{
    // Made and dropped: whatever an earlier run left under the name is gone.
    { CTool leftovers; }

    {
        SCOPED_TRACE("no tool when the tag runs: nothing is ever sent, and the engine does not look again");
        CEngineFixture run;
        run.write("main.vsc", "[debug mode=2]\n[debugprint data=early]\n[wait time=1000]\n"
                              "[debug mode=2]\n[debugprint data=later]\n[stop]\n");
        ASSERT_FALSE(run.boot());
        run.engine->update(16);
        const auto* channel = run.engine->debugChannel.get();
        ASSERT_TRUE(channel);
        EXPECT_FALSE(channel->isOpen());
        CTool tool;
        run.engine->update(2000);
        EXPECT_EQ(run.engine->debugChannel.get(), channel) << "the second [debug mode=2] keeps the closed channel";
        run.engine->update(2016);
        EXPECT_TRUE(run.engine->debugChannelLog.empty()) << "the frame empties the log even with no tool";
        run.engine.reset();
        EXPECT_FALSE(tool.poll());
        EXPECT_TRUE(tool.received.empty());
    }
    {
        SCOPED_TRACE("a slow tool gets one message per frame of log, in order, and EXIT at the end");
        CTool tool;
        CEngineFixture run;
        run.write("main.vsc", "[debug mode=2 level=2]\n[debugprint data=first]\n[stop]\n");
        ASSERT_FALSE(run.boot());
        CQuorvel& engine = *run.engine;
        uint32_t now = 0;
        auto frame = [&] { engine.update(now += 16); };
        // Level 2 leaves out the trace of every block, so each message is one known line.
        frame(); // the tag opens the channel; the line it logs goes with the next frame
        ASSERT_TRUE(engine.debugChannel && engine.debugChannel->isOpen());
        frame();
        engine.log(1, "second");
        frame();
        engine.log(1, "third");
        frame();

        const std::string expected[] = { "main.vsc(2): first\n\0"s, "second\n\0"s, "third\n\0"s };
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(tool.poll());
            ASSERT_EQ(tool.received.size(), i + 1);
            EXPECT_EQ(tool.received[i], expected[i]);
            EXPECT_FALSE(tool.poll());
            EXPECT_EQ(tool.received.size(), i + 1) << "nothing more until the answer is read";
            frame(); // reads the answer
            frame(); // writes the next queued message
        }
        frame();
        frame();
        EXPECT_FALSE(tool.poll());
        EXPECT_EQ(tool.received.size(), 3u) << "frames without log send nothing";

        run.engine.reset();
        EXPECT_FALSE(tool.poll());
        ASSERT_EQ(tool.received.size(), 4u);
        EXPECT_EQ(tool.received[3], "EXIT\0"s);
    }
    {
        SCOPED_TRACE("an engine that ends while its last message is unanswered drops EXIT with its queue");
        CTool tool;
        CEngineFixture run;
        run.write("main.vsc", "[debug mode=2 level=2]\n[debugprint data=unanswered]\n[stop]\n");
        ASSERT_FALSE(run.boot());
        run.engine->update(16);
        run.engine->update(32);
        run.engine.reset();
        tool.poll();
        tool.poll();
        ASSERT_EQ(tool.received.size(), 1u);
        EXPECT_EQ(tool.received[0], "main.vsc(2): unanswered\n\0"s);
    }
}

} // namespace
} // namespace quorvel
