#include "engine/SaveWriter.h"

#include "core/Memory.h"
#include "platform/FolderWall.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Not under AddressSanitizer: its runtime maps memory of its own as a thread runs (a block of a
// library's thread-local storage), and ends the process where the address space has no room left.
#if defined(QUORVEL_ADDRESS_SPACE_LIMITS) && !defined(__SANITIZE_ADDRESS__)
// The bytes as they are: the test is about the write, not the compressor.
std::vector<unsigned char> storeAsIs(char, const void* body, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(body);
    return std::vector<unsigned char>(bytes, bytes + length);
}

// A write that finds no memory on its way to the disk (here for the names of a folder not looked in
// before, which a name of another case than the file's needs, and which take a fresh mapping) is a failed save that leaves the old file. The writer is idle
// after it: the game's wait for its saves ends, as the exit save's does, and the next save lands.
TEST(SaveWriter, AWriteThatFindsNoMemoryFailsAndTheWriterGoesOn)
{
    CTempFolder root;
    root.write("first/warm.dat", "");
    root.write("second/slot.dat", "old");
    const std::string firstPath = (root.path() / "first").string();
    const std::string secondPath = (root.path() / "second").string();
    // Room enough to start the child; the body sets its own limit once the writer's thread is made.
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(1) << 40, [&] {
        CSaveWriter writer;
        writer.encode = storeAsIs;
        const auto first = std::make_shared<CFolderWall>(firstPath);
        const auto second = std::make_shared<CFolderWall>(secondPath);
        uint32_t bufferSize = 0;
        const auto body = std::make_shared<CMemory>("new", 3);
        writer.submit("warm.dat", first, firstPath, "warm.dat", 'S', body, &bufferSize);
        const auto warm = writer.wait();
        if (warm.size() != 1 || warm[0].failed())
            return 10;
        rlimit room {};
        ::getrlimit(RLIMIT_AS, &room);
        const rlimit none { test::addressSpaceBytes(), room.rlim_max };
        if (::setrlimit(RLIMIT_AS, &none) != 0)
            return 99;
        writer.submit("Slot.dat", second, secondPath, "Slot.dat", 'S', body, &bufferSize);
        const auto starved = writer.wait();
        ::setrlimit(RLIMIT_AS, &room);
        if (starved.size() != 1 || !starved[0].failed())
            return 11;
        if (root.read("second/slot.dat") != "old")
            return 13;
        writer.submit("Slot.dat", second, secondPath, "Slot.dat", 'S', body, &bufferSize);
        const auto again = writer.wait();
        return again.size() == 1 && !again[0].failed() ? 0 : 12;
    });
    EXPECT_EQ(status, 0) << "-1: it ended by a signal, 10: the first save failed, 11: the starved one did not, 13: it lost the old file, 12: the next one failed";
    EXPECT_EQ(root.read("second/slot.dat"), "new");
}

// Near an address-space limit the writer's thread would take, with its stack, the room the compressor
// needs: the save is written on the caller's thread instead, and lands. In a child whose address space
// may grow by a fresh thread stack and 2 MB, short of the 4 MB file.
TEST(SaveWriter, AThreadWhoseStackWouldTakeTheRoomOfTheFileIsNotStarted)
{
    CTempFolder root;
    root.write("slot.dat", "old");
    const std::string folderPath = root.path().string();
    const auto body = std::make_shared<CMemory>(std::string(std::size_t(4) << 20, 'x').data(), uint32_t(4) << 20);
    std::size_t stack = std::size_t(8) << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(1) << 40, [&] {
        test::takeKeptThreadStacks();
        CSaveWriter writer;
        writer.encode = storeAsIs;
        const auto folder = std::make_shared<CFolderWall>(folderPath);
        rlimit room {};
        ::getrlimit(RLIMIT_AS, &room);
        const rlimit near { test::addressSpaceBytes() + stack + (std::size_t(2) << 20), room.rlim_max };
        if (::setrlimit(RLIMIT_AS, &near) != 0)
            return 99;
        uint32_t bufferSize = 0;
        writer.submit("slot.dat", folder, folderPath, "slot.dat", 'S', body, &bufferSize);
        const auto written = writer.wait();
        ::setrlimit(RLIMIT_AS, &room);
        return written.size() == 1 && !written[0].failed() ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: the save failed";
    EXPECT_EQ(root.read("slot.dat").size(), std::size_t(4) << 20);
}
#endif

} // namespace
} // namespace quorvel
