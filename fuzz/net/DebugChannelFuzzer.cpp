// The debug channel's block is written by another process: put any bytes in it as an answer to the
// engine's end and as a message to the tool's end, and check that neither reads or reports more
// than the block holds.
#include "core/ByteOrder.h"
#include "net/ProcessCommunication.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

const uint32_t BLOCK_SIZE = 4096;

// Touches every byte it is given, so a length past the block reads past the mapping.
unsigned sumOf(const void* data, uint32_t length)
{
    unsigned sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum += static_cast<const unsigned char*>(data)[i];
    return sum;
}

struct CTool : quorvel::CProcessCommunication {
    explicit CTool(const std::string& name) : CProcessCommunication(name.c_str(), BLOCK_SIZE) {}
    void onRequest(void* data, uint32_t& length) override
    {
        if (length > payloadCapacity())
            __builtin_trap();
        sink += sumOf(data, length);
        length = answerLength;
    }
    uint32_t answerLength = 0;
    unsigned sink = 0;
};

struct CEngineEnd : quorvel::CProcessCommunication {
    explicit CEngineEnd(const std::string& name) : CProcessCommunication(name.c_str(), 0) {}
    void onReply(const void* data, uint32_t length) override
    {
        if (length > BLOCK_SIZE - 4)
            __builtin_trap();
        sink += sumOf(data, length);
    }
    unsigned sink = 0;
};

struct CChannel {
    CChannel()
        : name("QuorvelFuzz_" + std::to_string(::getpid())), tool(name), engine(name),
          block(quorvel::CSharedMemory::open(name + "_map")), request(quorvel::CNamedEvent::open(name + "_server")),
          reply(quorvel::CNamedEvent::open(name + "_client"))
    {
        if (!tool.isOpen() || !engine.isOpen() || !block || !request || !reply)
            __builtin_trap();
    }
    std::string name;
    CTool tool;
    CEngineEnd engine;
    std::unique_ptr<quorvel::CSharedMemory> block;
    std::unique_ptr<quorvel::CNamedEvent> request;
    std::unique_ptr<quorvel::CNamedEvent> reply;
};

void fillBlock(quorvel::CSharedMemory& block, const uint8_t* data, size_t size)
{
    quorvel::CSharedMemoryView view = block.map();
    std::memset(view.data(), 0, view.size());
    if (size > 0)
        std::memcpy(view.data(), data, std::min(size, view.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CChannel channel;

    // An answer to the engine's message.
    channel.engine.send("log\0", 4);
    if (!channel.request->tryWait())
        __builtin_trap();
    fillBlock(*channel.block, data, size);
    channel.reply->set();
    channel.engine.poll();
    if (channel.engine.isAwaitingReply())
        __builtin_trap();

    // A message to the tool, whose handler then claims the length in the last four bytes.
    fillBlock(*channel.block, data, size);
    channel.tool.answerLength = 0;
    if (size >= 4)
        std::memcpy(&channel.tool.answerLength, data + size - 4, 4);
    channel.request->set();
    channel.tool.poll();
    if (!channel.reply->tryWait())
        __builtin_trap();
    quorvel::CSharedMemoryView view = channel.block->map();
    if (quorvel::loadLittleU32(view.data()) > BLOCK_SIZE - 4)
        __builtin_trap();
    return 0;
}
