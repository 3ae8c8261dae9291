#include "platform/FolderNames.h"

#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Memory that gives a number of blocks and then none, as the heap does when the address space runs
// out part way through a listing or a note.
class CRationedMemory : public std::pmr::memory_resource {
public:
    explicit CRationedMemory(int blocks = -1) : left(blocks) { }
    void ration(int blocks) { left = blocks; }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        if (left == 0)
            throw std::bad_alloc();
        if (left > 0)
            --left;
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override
    {
        std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    int left;
};

// Names that share a folded spelling and names that do not, noted one after another.
const std::vector<std::string> NAMES = { "Save1.dat", "save1.DAT", "other.txt", "SAVE1.DAT", "long-name-of-a-slot.dat" };

// Memory that runs out at any block of a run of notes or a listing: whatever was noted before is
// found, the note it ran out in is found whole or not at all, and the names work on once memory comes
// back. A spelling left without a name on disk made the next lookup of that name read past its list.
TEST(FolderNamesTest, NamesStayWholeWhereverMemoryRunsOut)
{
    for (int blocks = 0; blocks < 40; ++blocks) {
        SCOPED_TRACE("blocks given: " + std::to_string(blocks));
        CRationedMemory memory(blocks);
        CFolderNames names(&memory);
        std::size_t noted = 0;
        try {
            for (; noted < NAMES.size(); ++noted)
                names.note(NAMES[noted], true);
        } catch (const std::bad_alloc&) {
        }
        for (std::size_t i = 0; i < NAMES.size(); ++i) {
            const std::string found = names.find(NAMES[i]);
            if (i < noted) {
                EXPECT_FALSE(found.empty()) << NAMES[i];
            }
        }
        memory.ration(-1);
        for (const std::string& name : NAMES)
            names.note(name, true);
        EXPECT_EQ(names.find("SAVE1.dat"), "SAVE1.DAT");
        EXPECT_EQ(names.find("save1.DAT"), "save1.DAT");
        names.note("SAVE1.DAT", false);
        names.note("Save1.dat", false);
        names.note("save1.DAT", false);
        EXPECT_EQ(names.find("save1.dat"), "");
    }

    CTempFolder folder;
    for (const char* name : { "A.dat", "b.dat", "B.DAT", "c.txt" })
        folder.write(name, name);
    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int fdsBefore = ::dup(fd);
    ::close(fdsBefore);
    for (int blocks = 0; blocks < 20; ++blocks) {
        SCOPED_TRACE("blocks given to the listing: " + std::to_string(blocks));
        CRationedMemory memory;
        CFolderNames names(&memory);
        names.note("gone.dat", true);
        memory.ration(blocks);
        bool read = false;
        try {
            read = names.read(fd);
        } catch (const std::bad_alloc&) {
            EXPECT_EQ(names.find("gone.dat"), "") << "a listing memory cut short holds nothing";
            EXPECT_EQ(names.find("a.dat"), "");
        }
        if (read) {
            EXPECT_EQ(names.find("B.dat"), "B.DAT");
        }
        // The listing's own descriptor is closed however it ended: the next one made is the same.
        const int next = ::dup(fd);
        EXPECT_EQ(next, fdsBefore);
        ::close(next);
    }
    ::close(fd);
}

} // namespace
} // namespace quorvel
