// Both ends of the debug channel in one process: the test plays the debugging tool with the
// receiving side, and reaches into the shared objects directly where the other side misbehaves.
#include "net/ProcessCommunication.h"

#include "core/ByteOrder.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace quorvel {
namespace {

using namespace std::string_literals;

// The shared memory and events are named system-wide, so the process id keeps test runs at the
// same time apart, and `what` separates the tests within one process.
std::string uniqueName(const char* what)
{
    return "QuorvelTest_" + std::to_string(::getpid()) + "_" + what;
}

// The tool: records every message, and answers with `answer` when it is set.
struct CTool : CProcessCommunication {
    // A size other than zero makes this the receiving side, which creates the block. A sender
    // finds it only if the tool was built first.
    explicit CTool(const std::string& name, uint32_t size = 4096) : CProcessCommunication(name.c_str(), size) {}
    void onRequest(void* data, uint32_t& length) override
    {
        // Copied before the answer is written, because request and answer use the same memory.
        received.emplace_back(static_cast<const char*>(data), length);
        if (answerLength) {
            // The copy is bounded by the payload room, but the length below is passed on as it is
            // set, so a test can claim more bytes than were written.
            std::memcpy(data, answer.data(), std::min<size_t>(answer.size(), payloadCapacity()));
            length = *answerLength;
        }
    }
    std::vector<std::string> received;
    std::string answer;
    // Kept apart from the size of `answer` so that the two can disagree. While it is unset, data
    // and length are left as they came.
    std::optional<uint32_t> answerLength;
};

// The engine's end, recording the answers.
struct CSender : CProcessCommunication {
    // Size 0 opens the block that a tool has already made.
    explicit CSender(const std::string& name) : CProcessCommunication(name.c_str(), 0) {}
    void onReply(const void* data, uint32_t length) override
    {
        replies.emplace_back(static_cast<const char*>(data), length);
    }
    // Hides the base's send() to take a string; a zero inside it is counted and sent. True still
    // means failure.
    bool send(const std::string& bytes)
    {
        return CProcessCommunication::send(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::vector<std::string> replies;
};

TEST(ProcessCommunicationTest, MessagesAlternateWithAnswersAndQueueInOrder)
{
    const std::string name = uniqueName("alternate");
    CTool tool(name);
    CSender engine(name);
    ASSERT_TRUE(tool.isOpen());
    ASSERT_TRUE(engine.isOpen());
    tool.answer = "ok";
    tool.answerLength = 2;

    // The s suffix keeps the written zero, so "one" travels as four bytes.
    EXPECT_FALSE(engine.send("one\0"s));
    EXPECT_FALSE(engine.send("two\0"s));
    EXPECT_FALSE(engine.send("three\0"s));
    EXPECT_EQ(engine.queuedMessages(), 2u) << "the first is in the block, the others wait";
    EXPECT_FALSE(engine.poll()) << "no answer yet: nothing happens";
    EXPECT_EQ(engine.queuedMessages(), 2u);

    // These are plain pointers, so strlen() stops at the zero and the comparison adds it back with
    // + 1.
    const char* const expected[] = { "one\0", "two\0", "three\0" };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(tool.poll());
        ASSERT_EQ(tool.received.size(), i + 1);
        EXPECT_EQ(tool.received[i], std::string(expected[i], std::strlen(expected[i]) + 1));
        // Nothing new was sent, so the same message must not be delivered twice.
        EXPECT_FALSE(tool.poll());
        EXPECT_EQ(tool.received.size(), i + 1) << "one message per request";

        // The sender needs two polls a message: this one reads the answer, the one below writes
        // the next message. The queue goes from 2 to 1 to 0, and in the last round there is
        // nothing left to write, hence i < 2.
        EXPECT_FALSE(engine.poll()) << "reads the answer";
        ASSERT_EQ(engine.replies.size(), i + 1);
        EXPECT_EQ(engine.replies[i], "ok");
        EXPECT_FALSE(engine.isAwaitingReply());
        EXPECT_FALSE(tool.poll());
        EXPECT_EQ(tool.received.size(), i + 1) << "the poll that reads an answer writes nothing";
        EXPECT_FALSE(engine.poll()) << "writes the next queued message, if any";
        EXPECT_EQ(engine.isAwaitingReply(), i < 2);
    }
    EXPECT_EQ(engine.queuedMessages(), 0u);
}

TEST(ProcessCommunicationTest, ASenderWithoutItsToolStaysClosedForGood)
{
    const std::string name = uniqueName("absent");
    // No tool has made the block yet, so there is nothing to open. Messages are refused, not kept
    // for later.
    CSender early(name);
    EXPECT_FALSE(early.isOpen());
    EXPECT_TRUE(early.send("lost\0"s));
    EXPECT_TRUE(early.poll());

    CTool tool(name);
    EXPECT_TRUE(early.send("still lost\0"s)) << "a tool made later is not looked for";
    EXPECT_TRUE(early.poll());
    EXPECT_FALSE(tool.poll());
    EXPECT_TRUE(tool.received.empty());
    EXPECT_TRUE(tool.send("x", 1)) << "the receiving side cannot send";

    // The length word takes four bytes, so a block of three cannot even hold that.
    CTool tiny(uniqueName("tiny"), 3);
    EXPECT_FALSE(tiny.isOpen()) << "a block without room for the length word";
}

// A message longer than the block's payload room is cut, and the cut text keeps its zero; the same
// holds for one that waited in the queue.
TEST(ProcessCommunicationTest, AnOversizeMessageIsCutAndStaysTerminated)
{
    const std::string name = uniqueName("oversize");
    CTool tool(name, 16); // 12 bytes of payload
    CSender engine(name);
    const std::string longText = "abcdefghijklmnopqrs\0"s;
    // Eleven letters and the zero fill the 12 bytes of payload; the full text with its zero would
    // need 20.
    const std::string cut = "abcdefghijk\0"s;

    EXPECT_FALSE(engine.send(longText));
    EXPECT_FALSE(engine.send(longText));
    EXPECT_FALSE(engine.send("fits\0"s));
    // One message a round: the tool takes it, the engine's first poll reads the answer and its
    // second writes the next from the queue.
    for (int i = 0; i < 3; ++i) {
        tool.poll();
        engine.poll();
        engine.poll();
    }
    ASSERT_EQ(tool.received.size(), 3u);
    EXPECT_EQ(tool.received[0], cut) << "written at once";
    EXPECT_EQ(tool.received[1], cut) << "written from the queue";
    EXPECT_EQ(tool.received[2], "fits\0"s);
}

// Lengths come from the other process and are clamped to the mapping on every read; a tool whose
// handler claims more than the block holds has its length clamped before it is written back.
TEST(ProcessCommunicationTest, CorruptLengthWordsAreClampedToTheBlock)
{
    const uint32_t blockSize = 4096; // one page: a read past it leaves the mapping
    const uint32_t room = blockSize - 4;

    {
        SCOPED_TRACE("an answer claiming 4 GiB");
        const std::string name = uniqueName("corrupt_answer");
        CTool tool(name, blockSize);
        CSender engine(name);
        // The test opens the objects behind the channel by their suffixes: _map is the block,
        // _client the event that tells of an answer, _server the one that tells of a request.
        auto block = CSharedMemory::open(name + "_map");
        auto answered = CNamedEvent::open(name + "_client");
        auto requested = CNamedEvent::open(name + "_server");
        ASSERT_TRUE(block && answered && requested);
        EXPECT_FALSE(engine.send("hello\0"s));
        // Takes the request in the tool's place, which also shows that the sender signalled it.
        // The tool itself is never polled here.
        ASSERT_TRUE(requested->tryWait());
        // The block starts with the length word. The claim of 0xFFFFFFFF bytes must come out as
        // 4096 - 4 = 4092.
        storeLittleU32(block->map().data(), 0xFFFFFFFFu);
        answered->set();
        EXPECT_FALSE(engine.poll());
        ASSERT_EQ(engine.replies.size(), 1u);
        EXPECT_EQ(engine.replies[0].size(), room);
        EXPECT_FALSE(engine.isAwaitingReply());
    }
    {
        SCOPED_TRACE("a request claiming 4 GiB, and a handler claiming more than the block");
        const std::string name = uniqueName("corrupt_request");
        CTool tool(name, blockSize);
        // `answer` stays empty, so the handler writes no bytes and only its length is wrong.
        tool.answerLength = 0xFFFFFFF0u;
        auto block = CSharedMemory::open(name + "_map");
        auto answered = CNamedEvent::open(name + "_client");
        auto requested = CNamedEvent::open(name + "_server");
        ASSERT_TRUE(block && answered && requested);
        storeLittleU32(block->map().data(), 0xFFFFFFFFu);
        // The test plays the sender: it writes a length and signals, with no CSender involved.
        requested->set();
        EXPECT_FALSE(tool.poll());
        ASSERT_EQ(tool.received.size(), 1u);
        EXPECT_EQ(tool.received[0].size(), room);
        EXPECT_TRUE(answered->tryWait());
        EXPECT_EQ(loadLittleU32(block->map().data()), room) << "the length written back fits the block";
    }
}

TEST(ProcessCommunicationTest, TheQueueOfASilentToolIsCappedDroppingTheOldest)
{
    struct Case {
        const char* why;
        uint32_t blockSize;
        uint32_t messageSize;
        size_t queued;   // sent while the first waits for its answer
        size_t kept;
    };
    // In the second case 16 messages of 64 KiB make up 1 MiB and the other four are dropped. In
    // the third a single message has 1.5 MiB, more than that, and the newest is still kept.
    const Case cases[] = {
        { "the message count", 4096, 8, 300, CProcessCommunication::QUEUE_MESSAGE_LIMIT },
        { "the queued bytes", 128 * 1024, 64 * 1024, 20, 16 },
        { "the newest is kept even above the byte cap", 2 * 1024 * 1024, 1536 * 1024, 3, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string name = uniqueName("cap");
        CTool tool(name, c.blockSize);
        CSender engine(name);
        // Goes straight into the block, so it counts neither as queued nor as kept.
        ASSERT_FALSE(engine.send(std::string(c.messageSize, 'f')));
        for (size_t i = 0; i < c.queued; ++i) {
            std::string message(c.messageSize, 'm');
            // Marks each message with its number, which later tells how many were dropped. The
            // smallest message has 8 bytes, enough for a 64-bit size_t.
            std::memcpy(message.data(), &i, sizeof i);
            engine.send(message);
        }
        EXPECT_EQ(engine.queuedMessages(), c.kept);

        // After the first answer, the oldest message still queued goes next.
        tool.poll();
        // Reads the answer to the first message; the next poll writes the oldest one still queued.
        engine.poll();
        engine.poll();
        tool.poll();
        ASSERT_EQ(tool.received.size(), 2u);
        size_t index = 0;
        std::memcpy(&index, tool.received[1].data(), sizeof index);
        // With 20 queued and 16 kept, numbers 0 to 3 are gone and the next to arrive is number 4.
        EXPECT_EQ(index, c.queued - c.kept);
    }
}

} // namespace
} // namespace quorvel
