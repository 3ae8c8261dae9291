/*
 * Exercises a byte stream that collects writes in a growing list of chunks, joins them into one
 * block on demand, and reads back from an attached block. Reading, writing and setPosition all
 * move one shared u32 position, so the tests check it after every kind of refused call. chunkSizes
 * makes the growth policy visible, and clear is what brings a stream back after a failed write.
 */
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

std::vector<uint32_t> chunkSizes(const CBinaryStream& stream)
{
    std::vector<uint32_t> sizes;
    for (const auto& chunk : stream.getChunks())
        sizes.push_back(chunk->getSize());
    return sizes;
}

TEST(BinaryStream, ChunksStartAtTheMinimumAndAtLeastDouble)
{
    std::string big(3000, 'x');
    CBinaryStream one;
    // 3000 is above the 1024 minimum, so the write itself sets the chunk's size.
    one.write(big.data(), 3000);
    EXPECT_EQ(chunkSizes(one), std::vector<uint32_t>({ 3000 })) << "one large write makes one exact chunk";

    CBinaryStream small;
    small.write("a", 1);
    EXPECT_EQ(chunkSizes(small), std::vector<uint32_t>({ 1024 })) << "a small write gets the minimum chunk";
    // 1 + 1023 fills the first chunk to exactly 1024 bytes, so the single byte after it is what
    // forces a second chunk of 2 * 1024.
    small.write(big.data(), 1023);
    small.write("b", 1);
    EXPECT_EQ(chunkSizes(small), std::vector<uint32_t>({ 1024, 2048 })) << "the next chunk doubles the last";

    CBinaryStream custom(16);
    custom.write("abc", 3);
    EXPECT_EQ(chunkSizes(custom), std::vector<uint32_t>({ 16 }));
    custom.write("x", -5);
    EXPECT_EQ(custom.getPosition(), 3u) << "a negative length writes nothing";
}

TEST(BinaryStream, FlattenJoinsChunksInOrderAndKeepsThem)
{
    CBinaryStream stream(4);
    EXPECT_EQ(stream.flatten(), nullptr) << "nothing written gives no block";
    stream.write("abcdef", 6);
    // The first write made a chunk of 6 bytes, so this one gets max(2 * 6, 11) = 12 and leaves one
    // byte unused, which flatten then cuts off.
    stream.write("ghijklmnopq", 11);
    auto block = stream.flatten();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block->getData(), block->getSize()), "abcdefghijklmnopq");
    EXPECT_EQ(stream.getReadBuffer(), block);
    EXPECT_EQ(stream.getChunks().size(), 2u);
    EXPECT_EQ(stream.getChunks().back()->getSize(), 11u) << "the last chunk is cut to its used bytes";

    stream.write("r", 1);
    auto again = stream.flatten();
    EXPECT_EQ(std::string(again->getData(), again->getSize()), "abcdefghijklmnopqr")
        << "writing after a flatten must not land in the cut chunk's unused tail";
}

TEST(BinaryStream, WritesPastTheU32PositionsFailTheStream)
{
    // Positions are u32, so a stream that already stands near the end of them stands in for one
    // that holds 4 GiB.
    CBinaryStream stream;
    // Four bytes from here end exactly at UINT32_MAX, the highest position there is; a fifth would
    // bring it round to 0.
    stream.setPosition(UINT32_MAX - 4);
    stream.write("abcd", 4);
    EXPECT_FALSE(stream.failed()) << "the last bytes a u32 position reaches are written";
    stream.write("e", 1);
    EXPECT_TRUE(stream.failed()) << "one byte more would wrap the position";
    EXPECT_EQ(stream.getPosition(), UINT32_MAX) << "nothing of the failed write is kept";
    EXPECT_EQ(stream.flatten(), nullptr) << "a failed stream gives no bytes, never cut ones";
    stream.clear();
    stream.write("f", 1);
    EXPECT_FALSE(stream.failed());
    ASSERT_NE(stream.flatten(), nullptr) << "clearing starts whole again";
}

TEST(BinaryStream, ReadsStopAtTheEndOfTheBuffer)
{
    CBinaryStream stream;
    stream.attach(std::make_shared<CMemory>("12345", 5));
    char out[8] = {};
    EXPECT_TRUE(stream.read(out, 3));
    EXPECT_EQ(std::string(out, 3), "123");
    EXPECT_FALSE(stream.read(out, 3)) << "only two bytes remain";
    EXPECT_EQ(stream.getPosition(), 3u) << "a refused read keeps the position";
    // The position may stand past the 5-byte block. A plain unsigned 5 - 900 would wrap to a huge
    // count, so remaining has to stop at zero.
    stream.setPosition(900);
    EXPECT_EQ(stream.remaining(), 0u);
    EXPECT_FALSE(stream.read(out, 1));

    stream.clear();
    EXPECT_FALSE(stream.read(out, 1)) << "no buffer reads nothing";
}

} // namespace
} // namespace quorvel
