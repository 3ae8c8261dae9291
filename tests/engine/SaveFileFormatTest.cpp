/*
 * Tests the save file encoder and decoder against zlib itself. Files built byte by byte are given
 * to decode, and what encode makes is inflated by zlib before decode reads it back. decode returns
 * true when it refuses a file, so the good cases expect false. The last test runs encode in a
 * child process starved of memory and takes the verdict from its exit code.
 */
#include "engine/SaveFileFormat.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <zlib.h>

namespace quorvel {
namespace {

using Bytes = std::vector<unsigned char>;

// A save file made with zlib directly, independent of the code under test.
Bytes makeFile(char kind, uint32_t version, const std::string& body, bool compressed, int64_t declaredLength = -1)
{
    Bytes file = {'B', 'O', 'W', static_cast<unsigned char>(kind)};
    auto put = [&](uint32_t v) {
        // Lowest byte first: 1003 is 0x03EB and is stored as EB 03 00 00.
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(version);
    if (!compressed) {
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }
    // A negative length stands for the body's true size. The parameter has 64 bits so that
    // 0xFFFFFFF0 arrives as a large positive number, not as that default.
    put(static_cast<uint32_t>(declaredLength < 0 ? static_cast<int64_t>(body.size()) : declaredLength));
    // size goes in as the buffer's capacity, the worst case for this body, and comes out as the
    // bytes written; only those are appended to the file.
    uLongf size = compressBound(body.size());
    Bytes packed(size);
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    return file;
}

std::string bodyOf(const SaveFileFormat::Contents& c) { return std::string(c.body.begin(), c.body.end()); }

TEST(SaveFileFormatTest, HeadersAreCheckedBeforeAnythingIsRead)
{
    const std::string body = "record table";
    Bytes badMagic = makeFile('S', 1003, body, true);
    badMagic[1] = 'X';
    // The version ends at byte 8 and the length at byte 12: the seven-byte file lacks the
    // version's last byte, the ten-byte one half of the length.
    const struct {
        Bytes file;
        bool fails;
        const char* why;
    } cases[] = {
        {makeFile('S', 1003, body, true), false, "the version written today"},
        {makeFile('G', 1002, body, true), false, "the first compressed version"},
        {makeFile('X', 1099, body, true), false, "the newest readable version"},
        {makeFile('S', 999, body, true), true, "too old"},
        {makeFile('S', 1100, body, true), true, "too new"},
        {badMagic, true, "no BOW"},
        {Bytes{'B', 'O', 'W', 'S', 0xEB, 0x03, 0}, true, "shorter than a header"},
        {Bytes{'B', 'O', 'W', 'S', 0xEB, 0x03, 0, 0, 5, 0}, true, "compressed version cut inside the length"},
        {makeFile('Q', 1003, body, true), false, "an unknown kind is read; the caller decides"},
    };
    for (const auto& c : cases) {
        SaveFileFormat::Contents contents;
        std::string why;
        EXPECT_EQ(SaveFileFormat::decode(c.file.data(), c.file.size(), contents, why), c.fails) << c.why;
        if (!c.fails) {
            EXPECT_EQ(bodyOf(contents), body) << c.why;
        }
    }
}

TEST(SaveFileFormatTest, OldVersionsHoldTheBodyUncompressed)
{
    for (uint32_t version : {1000u, 1001u}) {
        const Bytes file = makeFile('X', version, "plain body", false);
        SaveFileFormat::Contents contents;
        std::string why;
        ASSERT_FALSE(SaveFileFormat::decode(file.data(), file.size(), contents, why));
        EXPECT_EQ(contents.version, version);
        EXPECT_EQ(bodyOf(contents), "plain body");
    }
}

TEST(SaveFileFormatTest, EncodedFilesReadBackAndUseTheStandardStream)
{
    const std::string body(50000, 'q');
    const Bytes file = SaveFileFormat::encode('G', body.data(), body.size());
    // Compared by count, since the header holds zero bytes. 50000 is 0xC350, hence 50 C3 00 00.
    EXPECT_EQ(std::memcmp(file.data(), "BOWG\xEB\x03\0\0\x50\xC3\0\0", 12), 0);
    // The reference inflater reads the stream as it is.
    Bytes inflated(body.size());
    // The buffer is exactly the body's size: a longer stream makes uncompress fail, and a shorter
    // one is caught by the length check below.
    uLongf length = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &length, file.data() + 12, file.size() - 12), Z_OK);
    EXPECT_EQ(length, body.size());

    SaveFileFormat::Contents contents;
    std::string why;
    ASSERT_FALSE(SaveFileFormat::decode(file.data(), file.size(), contents, why));
    EXPECT_EQ(contents.kind, 'G');
    EXPECT_EQ(bodyOf(contents), body);
}

TEST(SaveFileFormatTest, DamagedOrForgedBodiesAreRefused)
{
    const std::string body(4000, 'z');
    Bytes flipped = makeFile('S', 1003, body, true);
    // The middle lies past the 12 header bytes, so the damage falls in the stream.
    flipped[flipped.size() / 2] ^= 0x55;
    Bytes cut = makeFile('S', 1003, body, true);
    // A zlib stream ends in a 4-byte checksum; six bytes take that and two of the data before it.
    cut.erase(cut.end() - 6, cut.end());
    // An empty body packs to 8 bytes. Deflate expands at most about 1032 times, so these could
    // never give 100000.
    const struct {
        Bytes file;
        const char* why;
    } cases[] = {
        {flipped, "a damaged stream"},
        {cut, "a stream without its end"},
        {makeFile('S', 1003, body, true, 4001), "more bytes declared than the stream holds"},
        {makeFile('S', 1003, body, true, 3999), "fewer bytes declared than the stream holds"},
        {makeFile('S', 1003, body, true, 0xFFFFFFF0), "a length far beyond the cap allocates nothing"},
        {makeFile('S', 1003, "", true, 100000), "a length the compressed bytes cannot hold"},
    };
    for (const auto& c : cases) {
        SaveFileFormat::Contents contents;
        std::string why;
        EXPECT_TRUE(SaveFileFormat::decode(c.file.data(), c.file.size(), contents, why)) << c.why;
        EXPECT_FALSE(why.empty()) << c.why;
        EXPECT_TRUE(contents.body.empty()) << c.why;
    }
}

// With no memory left for the compressor, there is no file to write: a header over a broken stream
// would take the place of a good save with one that no load reads. (The sanitizers' allocators
// answer a failed allocation otherwise.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(SaveFileFormatTest, NoFileComesOfABodyTheCompressorHasNoMemoryFor)
{
    const std::string body(100000, 'x');
    // The limit and the filled heap end with the child. It leaves by _exit, so the test runner's
    // exit handlers and buffered output do not run twice.
    const pid_t child = ::fork();
    if (child == 0) {
        // The address space may grow no further, and the heap's free room is taken but for a few
        // small blocks: enough for the header, not for the compressor's state of about 270 KB.
        long pages = 0;
        // The first number in statm is the whole address space in pages; a failed read leaves 0
        // and ends in code 3.
        std::ifstream("/proc/self/statm") >> pages;
        const rlimit limit { static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE),
                             static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) };
        if (pages <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        void* taken = nullptr;
        // Each block's first bytes point to the block taken before it, so the list needs no memory
        // of its own. Eight are freed again, about 8 KB.
        while (void* block = std::malloc(1024)) {
            *static_cast<void**>(block) = taken;
            taken = block;
        }
        for (int i = 0; i < 8 && taken; ++i) {
            void* next = *static_cast<void**>(taken);
            std::free(taken);
            taken = next;
        }
        try {
            _exit(SaveFileFormat::encode('S', body.data(), body.size()).empty() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(2);
        }
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so this comes first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a file came of it; 2: no memory for the header; 3: no limit";
}
#endif

} // namespace
} // namespace quorvel
