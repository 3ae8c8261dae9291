/*
 * Builds small archives in a temporary folder and reads them back through CPackFile and
 * CQuorvelPackFile. An open tries the loose file first, then the archives: the root archive with
 * its numbered patches, and archives named after the leading folders of the name. CQuorvelPackFile
 * also resolves aliases such as ":save/". Indexes and misses are remembered in caches that outlive
 * the file objects, as do the root path and the aliases, so the tests reset them. open() and
 * listEntries() return true on failure.
 */
#include "core/PackFile.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelPackFileFactory.h"

#include "tests/support/ByteBuilder.h"
#include "tests/support/PackWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace quorvel {
namespace {

using Placement = CPackWriter::Placement;

// Gives each test its own current folder and a known global state. The names in the tests are
// relative, so they resolve inside that folder.
class PackFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.enter();
        clearPackCaches();
        // Set anew for each test because a lookup that finds no root archive leaves this path
        // empty.
        setPackFilePath("root.pfs");
    }
    void TearDown() override
    {
        clearPackCaches();
        // Aliases are not part of the caches and need their own call; one left behind would still
        // resolve in the next test.
        CQuorvelPackFile::clearMagicPaths();
    }

    // The whole entry as read through a fresh file object; "<fail>" when it does not open.
    static std::string readAll(const std::string& name)
    {
        CQuorvelPackFile file;
        if (file.open(name.c_str()))
            return "<fail>";
        std::string out(file.getSize(), '\0');
        // Cut to the bytes really read, so a short read shows as a shorter text and not as
        // trailing zeros.
        out.resize(file.read(out.data(), out.size()));
        return out;
    }

    CTempFolder folder;
};

// Ten versions in three placements make 30 archives, all written under the same name and expected
// to give the same entries.
TEST_F(PackFileTest, EveryVersionInEveryPlacementReadsItsEntries)
{
    // The 49 bytes of b.txt run past two rounds of the 20-byte key, so in the scrambled versions
    // the key has to start over correctly; the empty entry must open and not pass for a failure.
    const CPackWriter::Entries entries = {
        { "image\\a.png", "first entry" },
        { "b.txt", std::string(45, 'b') + "tail" },
        { "empty", "" },
    };
    for (int version = 0; version <= 9; ++version) {
        for (Placement placement : { Placement::PLAIN, Placement::EXE_HEADER, Placement::EXE_TRAILER }) {
            SCOPED_TRACE("version " + std::to_string(version) + " placement " + std::to_string(int(placement)));
            // The name root.pfs is reused, so without this the index of the previous version would
            // answer.
            clearPackCaches();
            setPackFilePath("root.pfs");
            folder.write("root.pfs", CPackWriter::build(version, entries, placement));
            for (const auto& [name, bytes] : entries)
                EXPECT_EQ(readAll(name), bytes) << name;
            EXPECT_EQ(readAll("image/a.png"), "first entry") << "slashes become backslashes";
            CPackFile file;
            // Starts with a leftover name to show that listEntries() replaces the list instead of
            // adding to it.
            std::list<std::string> names = { "stale" };
            ASSERT_FALSE(file.listEntries("root.pfs", names));
            // Sorted first, so the comparison does not depend on the order in which the index
            // hands out its names.
            names.sort();
            EXPECT_EQ(names, std::list<std::string>({ "b.txt", "empty", "image\\a.png" }));
            auto info = file.getIndex("root.pfs");
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->scrambled, version == 4 || version == 5 || version == 8 || version == 9);
            EXPECT_EQ(info->entries.at("b.txt").packPath, "root.pfs") << "the stored path is replaced";
        }
    }
}

// Archives spelled out byte by byte pin the format itself: a mistake made alike in the test writer
// and in the reader would pass a plain round trip.
TEST_F(PackFileTest, GoldenArchivesRead)
{
    // Version 1 by hand: "pf1", L, then the legacy block: empty root tag table, count 1,
    // name "a", offset 28, size 3; the data "xyz" at 28.
    const std::string version1 = CByteBuilder().raw("pf1").u32(21).u32(0).u32(1).text("a").u32(28).u32(3).raw("xyz").str();
    // The block is 4 + 4 + 5 + 4 + 4 = 21 bytes, a text being its length and its bytes, so the
    // data starts at 3 + 4 + 21 = 28.
    EXPECT_EQ(CPackWriter::build(1, { { "a", "xyz" } }), version1) << "the test writer agrees with the format";
    // Version 0 by hand: count 1, the 260-byte name field, offset relative to base, size.
    std::string version0 = CByteBuilder().raw("pf0").u32(1).raw("k").zeros(259).u32(275).u32(2).raw("hi").str();
    // Version 0 has no block length: 3 + 4 + 260 + 4 + 4 = 275 is where the data starts.
    EXPECT_EQ(CPackWriter::build(0, { { "k", "hi" } }), version0);
    // Version 6 by hand: content (count, name, the entry record), record table, its offset.
    const std::string version6 = CByteBuilder()
                                     .raw("pf6")
                                     .u32(46)
                                     .u32(1)
                                     .text("n")
                                     .text("p")
                                     .u32(53)
                                     .u32(1) // the record starts at 9
                                     .u32(2)
                                     .u32(9)
                                     .u32(0)
                                     .u32(0)
                                     .u32(0)
                                     .u32(22)
                                     .raw("!")
                                     .str();
    // In the version 6 block the count and name take bytes 0 to 8, the entry record 9 to 21, the
    // table 22 to 41 and its offset 42 to 45. That is 46 bytes, which puts the data at 3 + 4 + 46
    // = 53.
    for (const auto& [bytes, name, content] : { std::tuple { version1, "a", "xyz" }, { version0, "k", "hi" },
                                                  { version6, "n", "!" } }) {
        // The three archives share one file name, so the index of the one before has to go.
        clearPackCaches();
        folder.write("root.pfs", bytes);
        EXPECT_EQ(readAll(name), content);
    }
}

// A loose file hides the archived entry of the same name, entry by entry: b.png still comes from
// the archive although the folder image exists on disk.
TEST_F(PackFileTest, LooseFilesWinOverArchivedEntries)
{
    folder.write("root.pfs", CPackWriter::build(6, { { "image\\a.png", "archived" }, { "image\\b.png", "b" } }));
    folder.write("image/a.png", "loose");
    EXPECT_EQ(readAll("image\\a.png"), "loose");
    EXPECT_EQ(readAll("image/b.png"), "b");
    CPackFile file;
    ASSERT_FALSE(file.open("image/a.png"));
    EXPECT_EQ(file.getName(), "image/a.png") << "the name as asked";
    EXPECT_EQ(file.getPath(), "image\\a.png") << "the converted name";
    // A null pack info is how a caller can tell a loose file from an archived entry.
    EXPECT_EQ(file.getPackInfo(), nullptr);
    // The entry record is filled for loose files too: 5 is the length of "loose".
    EXPECT_EQ(file.getEntry().dataSize, 5u);
    ASSERT_FALSE(file.open("image/b.png"));
    EXPECT_EQ(file.getPath(), "root.pfs") << "an archived entry's path is its archive";
}

// The open for callers that open loose files themselves, beneath their folder: a loose file, even one
// a link put there, is never opened by its path.
TEST_F(PackFileTest, AnArchivedOpenLooksOnlyAtTheArchives)
{
    folder.write("root.pfs", CPackWriter::build(6, { { "image\\a.png", "archived" } }));
    folder.write("image/a.png", "loose");
    folder.write("image/c.png", "only loose");
    CQuorvelPackFile file;
    // The loose file of the same name would win in open(); here it must be passed over.
    ASSERT_FALSE(file.openArchived("image/a.png"));
    std::string read(file.getSize(), '\0');
    read.resize(file.read(read.data(), read.size()));
    EXPECT_EQ(read, "archived");
    EXPECT_TRUE(file.openArchived("image/c.png")) << "a name only the disk has";
    EXPECT_EQ(readAll("image/c.png"), "only loose") << "the plain open still takes loose files";
}

// Patches are numbered from .000 and a higher number wins entry by entry, so a name absent from
// the later ones falls back to an earlier patch or to the root.
TEST_F(PackFileTest, LaterPatchesWinAcrossGaps)
{
    folder.write("root.pfs", CPackWriter::build(6, { { "all", "root" }, { "base", "root only" } }));
    folder.write("root.pfs.000", CPackWriter::build(2, { { "all", "patch 0" }, { "p0", "zero" } }));
    // The archives of one chain may differ in version: a scrambled patch lies here over two plain
    // archives.
    folder.write("root.pfs.002", CPackWriter::build(8, { { "all", "patch 2 scrambled" } }));
    EXPECT_EQ(readAll("all"), "patch 2 scrambled") << "root.pfs.001 is missing, root.pfs.002 still counts";
    EXPECT_EQ(readAll("base"), "root only");
    EXPECT_EQ(readAll("p0"), "zero");
    CPackFile file;
    ASSERT_FALSE(file.open("all"));
    EXPECT_EQ(file.getPath(), "root.pfs.002");
    EXPECT_TRUE(file.getPackInfo()->scrambled) << "a patched entry is read with its own archive's key";
}

// A name is split at a separator: the front part, with or without .pfs added, names the archive
// and the rest names the entry. So bg/sub/c.png is the entry sub\c.png of bg.pfs.
TEST_F(PackFileTest, FolderArchivesAreWholeLeadingPartsOfTheName)
{
    // An empty root archive, so that none of the contents below can come from it.
    folder.write("root.pfs", CPackWriter::build(0, {}));
    folder.write("bg.pfs", CPackWriter::build(6, { { "a.png", "from bg.pfs" }, { "sub\\c.png", "deep" } }));
    folder.write("se", CPackWriter::build(3, { { "b.ogg", "from se" } }));
    // Holds the same entry as the archive named plainly se, which is tried first and must win.
    folder.write("se.pfs", CPackWriter::build(3, { { "b.ogg", "shadowed by se" } }));
    folder.write("voice/chara.pfs", CPackWriter::build(9, { { "v1.ogg", "voice" } }));
    struct Case {
        const char* name;
        const char* content;
        const char* why;
    };
    const Case cases[] = {
        { "bg\\a.png", "from bg.pfs", "the folder name with the extension" },
        { "bg/sub/c.png", "deep", "the rest keeps its folders" },
        { "se\\b.ogg", "from se", "the folder name itself before the extension" },
        { "voice\\chara\\v1.ogg", "voice", "an archive in a real folder" },
        { "bg\\missing.png", "<fail>", "absent in the archive" },
        { "b\\a.png", "<fail>", "archive names are whole parts, never prefixes of parts" },
        { "a.png", "<fail>", "a name without a folder is looked up in the root archive only" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.name), c.content) << c.why;
}

// Follows one name through four states: missed, still missed although an archive now holds it,
// found as a loose file, and found in the archive once the caches are emptied.
TEST_F(PackFileTest, MissCacheStopsASecondArchiveScan)
{
    folder.write("root.pfs", CPackWriter::build(6, { { "x", "x" } }));
    EXPECT_EQ(readAll("bg\\a.png"), "<fail>");
    folder.write("bg.pfs", CPackWriter::build(6, { { "a.png", "late" } }));
    EXPECT_EQ(readAll("bg\\a.png"), "<fail>") << "the remembered miss skips the archives";
    EXPECT_EQ(readAll("bg/a.png"), "<fail>") << "misses are kept after slash conversion";
    folder.write("bg/a.png", "loose");
    EXPECT_EQ(readAll("bg\\a.png"), "loose") << "loose files are still tried first";
    // The loose file has to go first, or it would win again and the archive would not be put to
    // the test.
    std::filesystem::remove_all(folder.path() / "bg");
    clearPackCaches();
    EXPECT_EQ(readAll("bg\\a.png"), "late") << "emptying the caches searches again";
}

// A failed load leaves no trace in the index cache, so the archive can appear later. The root
// archive is treated differently: when it is absent, its path is emptied.
TEST_F(PackFileTest, FailedLoadsAreNotCachedAndAMissingRootIsDropped)
{
    CPackFile file;
    std::list<std::string> names;
    EXPECT_TRUE(file.listEntries("late.pfs", names));
    folder.write("late.pfs", CPackWriter::build(6, { { "n", "" } }));
    EXPECT_FALSE(file.listEntries("late.pfs", names)) << "an archive that appears later is loaded";
    EXPECT_EQ(names, std::list<std::string>({ "n" }));

    // No root.pfs was written in this test, so this lookup is the one that drops the root path.
    EXPECT_EQ(readAll("anything"), "<fail>");
    EXPECT_EQ(getPackFilePath(), "") << "a root archive that cannot be loaded is skipped from now on";
}

// Descriptors below the limit that a child may still open, so that tests can run out of them.
int openDescriptors()
{
    int count = 0;
    // The iterator holds a descriptor of its own while it walks the folder, so the count includes
    // that one.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Lowers the soft and the hard limit together. An ordinary process cannot raise the hard limit
// again, so this belongs in the child of an exit test and not in the test program itself.
void limitDescriptors(int spare)
{
    const rlim_t limit = rlim_t(openDescriptors() + spare);
    rlimit bound { limit, limit };
    setrlimit(RLIMIT_NOFILE, &bound);
}

TEST_F(PackFileTest, ManyPatchesHoldNoDescriptors)
{
    // 41 archives each for the root and for a folder archive, under a limit a few descriptors
    // above what the process holds: an archive kept open per index would run out long before the
    // last patch, and an unopened patch must never pass for an absent one.
    folder.write("root.pfs", CPackWriter::build(6, { { "all", "root" } }));
    folder.write("bg.pfs", CPackWriter::build(6, { { "b.txt", "bg" } }));
    char suffix[16];
    // The suffixes run from .000 to .039, so the last patch of either chain holds the text that
    // must win.
    for (int i = 0; i < 40; ++i) {
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        folder.write(std::string("root.pfs") + suffix, CPackWriter::build(6, { { "all", std::string("root") + suffix } }));
        folder.write(std::string("bg.pfs") + suffix, CPackWriter::build(8, { { "b.txt", std::string("bg") + suffix } }));
    }
    // Runs in a child process, which keeps the lowered limit away from the other tests. The child
    // prints what it read and reports through its exit code; both are checked.
    EXPECT_EXIT(
        {
            limitDescriptors(6);
            const std::string got = readAll("all") + " " + readAll("bg/b.txt");
            std::fprintf(stderr, "read: %s\n", got.c_str());
            std::exit(got == "root.039 bg.039" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "read: root.039 bg.039");
}

// Separates "not there" from "there but will not open". The first lets the search go on to older
// data; the second must fail the open and leave nothing remembered, so that a later try succeeds.
TEST_F(PackFileTest, FilesThatExistButWillNotOpenFailTheOpen)
{
    // A link to itself is there and never opens, as any file is while descriptors run out: such a
    // file must neither pass for a missing one (older data would be served) nor be given up for good.
    namespace fs = std::filesystem;
    auto unopenable = [&](const char* name) {
        // Creating the link fails if the name is taken, and removing a name that is absent does no
        // harm.
        fs::remove(folder.path() / name);
        fs::create_symlink(name, folder.path() / name);
    };
    auto restore = [&](const char* name, const std::string& bytes) {
        // The link itself has to be removed first, because a write through a link to itself cannot
        // succeed.
        fs::remove(folder.path() / name);
        folder.write(name, bytes);
    };
    const std::string root = CPackWriter::build(6, { { "x", "archived x" }, { "y", "archived y" } });
    const std::string patch = CPackWriter::build(6, { { "x", "patched x" } });

    unopenable("root.pfs");
    EXPECT_EQ(readAll("x"), "<fail>");
    EXPECT_EQ(getPackFilePath(), "root.pfs") << "the root archive is kept, to be tried again";
    restore("root.pfs", root);
    // The caches were not emptied in between, so this also shows that the failed open was not
    // recorded as a miss.
    EXPECT_EQ(readAll("x"), "archived x");

    unopenable("y");
    EXPECT_EQ(readAll("y"), "<fail>") << "a loose file does not give way to the archived one";

    // The index of root.pfs is cached by now; emptying the caches makes the next open look for
    // patches.
    clearPackCaches();
    folder.write("root.pfs.000", patch);
    // The intact patch .000 already holds x, but serving it would hide that a newer patch could
    // not be looked at.
    unopenable("root.pfs.001");
    EXPECT_EQ(readAll("x"), "<fail>") << "a patch that is there is never skipped as missing";
    EXPECT_EQ(getPackFilePath(), "root.pfs");
    fs::remove(folder.path() / "root.pfs.001");
    EXPECT_EQ(readAll("x"), "patched x") << "nothing of the failed load was cached";

    // The index is cached at this point, so the failure comes from opening the archive of the
    // entry and not from loading the index.
    unopenable("root.pfs.000");
    EXPECT_EQ(readAll("x"), "<fail>") << "an indexed entry whose archive will not open now fails";
    restore("root.pfs.000", patch);
    EXPECT_EQ(readAll("x"), "patched x");
}

// The same name is stored twice in one archive, and which record counts depends on the version.
// Each archive is reached through its own folder name.
TEST_F(PackFileTest, DuplicateNamesFollowTheVersionsRule)
{
    const CPackWriter::Entries entries = { { "d", "first" }, { "d", "second" } };
    folder.write("v0.pfs", CPackWriter::build(0, entries));
    folder.write("v2.pfs", CPackWriter::build(2, entries));
    folder.write("v7.pfs", CPackWriter::build(7, entries));
    EXPECT_EQ(readAll("v0\\d"), "second") << "version 0 takes the later record";
    EXPECT_EQ(readAll("v2\\d"), "first") << "versions 1 to 9 keep the first";
    EXPECT_EQ(readAll("v7\\d"), "first");
}

// Ties the descrambling to its parts: the key is a digest of the index block, and the key byte
// follows from the position within the entry. The key has 20 bytes, so position 30 uses byte 30 %
// 20 = 10.
TEST_F(PackFileTest, ScrambledReadFromPosition30UsesKeyByte10)
{
    std::string plain;
    for (int i = 0; i < 64; ++i)
        plain += char(i * 7);
    std::string archive = CPackWriter::build(4, { { "s", plain } });
    folder.write("root.pfs", archive);
    CPackFile file;
    ASSERT_FALSE(file.open("s"));
    const auto& key = file.getPackInfo()->contentKey;
    uint32_t blockSize = 0;
    // The block length lies right after the three signature bytes, and the block itself starts at
    // 3 + 4 = 7.
    std::memcpy(&blockSize, archive.data() + 3, 4);
    EXPECT_EQ(key, sha1Digest(archive.data() + 7, blockSize)) << "the key is the SHA-1 of the index block";
    ASSERT_EQ(file.seek(30, SEEK_SET), 0);
    unsigned char byte = 0;
    ASSERT_EQ(file.read(&byte, 1), 1u);
    // dataOffset counts from the start of the archive file here, so the sum indexes the raw
    // archive bytes directly.
    const size_t stored = file.getEntry().dataOffset + 30;
    EXPECT_EQ(byte, uint8_t(archive[stored]) ^ key[10]);
    EXPECT_EQ(byte, uint8_t(plain[30]));
    // Asks for 100 bytes where 64 - 31 = 33 are left. The read goes on at key byte 11, so it fails
    // if the phase restarts with each call.
    std::string rest(100, '\0');
    rest.resize(file.read(rest.data(), rest.size()));
    EXPECT_EQ(rest, plain.substr(31)) << "reads stop at the entry's end and keep the key phase";
}

// Whole runs of the key are descrambled several bytes at a time, the rest byte by byte: reads of
// every size around a run, starting at every phase of the key, give the plain bytes back.
TEST_F(PackFileTest, ScrambledReadsInPiecesOfAnySizeGiveThePlainBytes)
{
    std::string plain;
    for (int i = 0; i < 1000; ++i)
        plain += char(i * 7 + i / 3);
    // One scrambled version with the older index block and one with the newer, since both go
    // through the same reading of entries.
    for (int version : { 4, 8 }) {
        clearPackCaches();
        folder.write("root.pfs", CPackWriter::build(version, { { "s", plain } }));
        // Pieces of 7 and 19 share no factor with the key length 20, so their successive reads
        // start at each of the 20 key positions; 63, 64 and 65 lie just around a run of 64.
        for (size_t piece : { 1, 7, 19, 63, 64, 65, 129, 1000 }) {
            SCOPED_TRACE("version " + std::to_string(version) + " pieces of " + std::to_string(piece));
            CPackFile file;
            ASSERT_FALSE(file.open("s"));
            std::string read;
            std::string buffer(piece, '\0');
            size_t got;
            // A read of 0 bytes marks the end of the entry; the last piece before it may be
            // shorter than asked for.
            while ((got = file.read(buffer.data(), piece)) != 0)
                read.append(buffer.data(), got);
            EXPECT_EQ(read, plain);
        }
    }
}

// Relative moves are refused when they would leave the entry, while absolute ones are carried out.
// A relative seek returns 0 either way, so a caller has to ask tell() whether it moved.
TEST_F(PackFileTest, SeekAndTellStayInsideTheEntry)
{
    // Neighbours on both sides, so a read that strays out of the entry would bring in digits.
    folder.write("root.pfs", CPackWriter::build(6, { { "before", "0123" }, { "e", "abcdefghij" }, { "after", "9" } }));
    CPackFile file;
    ASSERT_FALSE(file.open("e"));
    EXPECT_EQ(file.getSize(), 10u);
    EXPECT_EQ(file.tell(), 0);
    EXPECT_EQ(file.seek(4, SEEK_SET), 0);
    EXPECT_EQ(file.seek(3, SEEK_CUR), 0);
    EXPECT_EQ(file.tell(), 7);
    EXPECT_EQ(file.seek(-8, SEEK_CUR), 0) << "a move before the first byte is refused and reports 0";
    EXPECT_EQ(file.tell(), 7) << "the position stays";
    // 7 + 4 = 11 lies past the size 10, whereas the 3 used below lands on 10, which is allowed.
    EXPECT_EQ(file.seek(4, SEEK_CUR), 0);
    EXPECT_EQ(file.tell(), 7) << "a move past the end is refused too";
    EXPECT_EQ(file.seek(3, SEEK_CUR), 0);
    EXPECT_EQ(file.tell(), 10) << "the end itself is inside";
    char buffer[8];
    EXPECT_EQ(file.read(buffer, 8), 0u);
    EXPECT_EQ(file.seek(-2, SEEK_END), 0);
    EXPECT_EQ(file.read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ij");
    // Moves to 10 + 5 = 15, outside the entry, where tell() answers -1 as it does for a closed
    // file.
    EXPECT_EQ(file.seek(5, SEEK_END), 0) << "absolute moves may leave the entry";
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.read(buffer, 8), 0u) << "and then nothing is read";
    EXPECT_EQ(file.seek(-100000, SEEK_SET), -1) << "before the start of the archive file";

    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.getSize(), 0u);
    EXPECT_EQ(file.getPackInfo(), nullptr);
    // The two kinds of move differ without a file as well: relative reports 0, absolute reports
    // -1.
    EXPECT_EQ(file.seek(1, SEEK_CUR), 0) << "a relative move without a file reports 0";
    EXPECT_EQ(file.seek(1, SEEK_SET), -1);
    EXPECT_EQ(file.tell(), -1);
}

// Two open entries of one archive must not share a file position, and neither may depend on the
// index cache or on the name of the archive still being there.
TEST_F(PackFileTest, OpenEntriesKeepTheirArchiveAndTheirOwnPositions)
{
    folder.write("root.pfs", CPackWriter::build(8, { { "a", "first entry" }, { "b", "second entry" } }));
    CPackFile first, second;
    ASSERT_FALSE(first.open("a"));
    ASSERT_FALSE(second.open("b"));
    char buffer[32];
    // The read fills the buffer before the string is built from it, because arguments are
    // evaluated before the constructor runs.
    EXPECT_EQ(std::string(buffer, first.read(buffer, 6)), "first ");
    EXPECT_EQ(std::string(buffer, second.read(buffer, 7)), "second ");
    clearPackCaches();
    // On this platform a removed file stays readable through handles that are already open, so the
    // entries can go on reading.
    std::filesystem::remove(folder.path() / "root.pfs");
    EXPECT_EQ(std::string(buffer, first.read(buffer, sizeof buffer)), "entry")
        << "an entry of the same archive read meanwhile does not move this one";
    ASSERT_EQ(second.seek(-5, SEEK_END), 0);
    EXPECT_EQ(std::string(buffer, second.read(buffer, sizeof buffer)), "entry")
        << "an open entry still reads after the caches were emptied and its file removed";
    EXPECT_TRUE(CPackFile().open("a")) << "a new open looks for the archive again";
}

// A name that starts with a colon has its first part replaced by a registered folder; the result
// then goes through the ordinary search, loose files first. So ":save/x.dat" is read as x.dat in
// the folder saves.
TEST_F(PackFileTest, AliasesNameFolders)
{
    folder.write("saves/x.dat", "saved");
    folder.write("root.pfs", CPackWriter::build(6, { { "sys\\y.dat", "archived" } }));
    CQuorvelPackFile::setMagicPath("save", "saves");
    CQuorvelPackFile::setMagicPath("sys", "sys");
    struct Case {
        const char* name;
        const char* content;
        const char* why;
    };
    const Case cases[] = {
        { ":save/x.dat", "saved", "the alias becomes its folder" },
        { ":save\\x.dat", "saved", "either separator ends the alias" },
        { ":sys/y.dat", "archived", "the resolved name is looked up in the archives too" },
        { ":nosuch/x.dat", "<fail>", "an unknown alias fails" },
        { ":/x.dat", "<fail>", "an empty alias fails" },
        { ":\\x.dat", "<fail>", "an empty alias before a backslash fails" },
        { ":", "<fail>", "a colon alone fails" },
        { ":save", "<fail>", "the folder itself is no file" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.name), c.content) << c.why;
}

// Feeds damaged bytes to the index loader. Damage to the header or the size of the table means no
// archive at all, while damage to single entries leaves an archive without them.
TEST_F(PackFileTest, CorruptArchivesAreNoArchives)
{
    const std::string good6 = CPackWriter::build(6, { { "a", "abc" } });
    // The 260-byte name field is filled to the last byte, so the reader must stop at the end of
    // the field and not look for a terminator.
    std::string noNul = CByteBuilder().raw("pf0").u32(1).raw(std::string(260, 'n')).u32(275).u32(1).raw("Z").str();
    struct Case {
        std::string bytes;
        // Whether an index is expected. It may be true for a damaged archive whose index loads but
        // holds no entry.
        bool isArchive;
        const char* why;
        uint64_t growTo = 0; // a sparse file this long, for sizes past 32 bits
    };
    // The signature, 26 zeros and the base field end at byte 32, so 968 more zeros bring the
    // archive appended below to exactly offset 1000.
    const std::string exeAt1000 = CByteBuilder().raw("MZ").zeros(26).u32(1000).zeros(1000 - 32).str();
    // A version 0 record takes 260 + 4 + 4 = 268 bytes, so a count of 2 with 268 bytes of table is
    // one record short.
    const Case cases[] = {
        { "", false, "empty file" },
        { "pf", false, "no version" },
        { "pfx", false, "version is no digit" },
        { "Mpf0", false, "M without Z" },
        { CByteBuilder().raw("pf0").u32(0xFFFFFFFF).str(), false, "version 0 count 0xFFFFFFFF" },
        { CByteBuilder().raw("pf0").u32(2).zeros(268).str(), false, "a version 0 table cut off" },
        { CByteBuilder().raw("pf6").u32(0xFFFFFFF0).u32(0).str(), false, "index length past the end of the file" },
        { CByteBuilder().raw("MZ").zeros(26).u32(0x7FFFFFF0).str(), false, "executable base past the end" },
        { CByteBuilder().raw("MZ").zeros(26).u32(0).str(), false, "executable base 0 and a trailer of 0" },
        { CByteBuilder().raw("pf6").u32(8).u32(0xFFFFFFFF).u32(0).str(), true, "index count 0xFFFFFFFF ends at once" },
        { CByteBuilder().raw("pf2").u32(4).u32(0).str(), true, "legacy block without a count" },
        { good6.substr(0, good6.size() - 1), true, "the entry runs past the end and is refused" },
        { noNul, true, "a version 0 name without a NUL is cut at 260" },
        { exeAt1000 + CByteBuilder().raw("pf0").u32(0xFFFFFFFF).str(), false,
            "a file of more than 4 GiB is measured in full, so the count is checked against all of it",
            0x100000010 },
    };
    int n = 0;
    for (const Case& c : cases) {
        // The number comes from the place in the table. The checks after the loop use bad11 and
        // bad12, so inserting or reordering cases means changing those names.
        std::string fileName = "bad" + std::to_string(n++) + ".pfs";
        auto written = folder.write(fileName, c.bytes);
        if (c.growTo)
            std::filesystem::resize_file(written, c.growTo);
        CPackFile file;
        auto info = file.getIndex(fileName);
        EXPECT_EQ(info != nullptr, c.isArchive) << c.why;
        // Looks into the cache itself: a refused file must leave no entry that later lookups could
        // take for an index.
        EXPECT_EQ(packIndexCache.count(fileName) != 0, c.isArchive) << "nothing is cached for: " << c.why;
        if (info) {
            EXPECT_LE(info->entries.size(), 1u) << c.why;
        }
    }
    CPackFile file;
    auto truncated = file.getIndex("bad11.pfs");
    ASSERT_NE(truncated, nullptr);
    // The data ends one byte short, which costs the archive its single entry but not its index.
    EXPECT_TRUE(truncated->entries.empty());
    auto cut = file.getIndex("bad12.pfs");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->entries.count(std::string(260, 'n')), 1u);
    // Reads through the folder form of the name: bad12 leads to bad12.pfs and the 260 letters are
    // the entry.
    EXPECT_EQ(readAll("bad12\\" + std::string(260, 'n')), "Z");
}

// The factory and clone() must hand out CQuorvelPackFile and not a base class, or the copies would
// lose aliases and archives.
TEST_F(PackFileTest, CloneAndFactoryMakePackAwareFiles)
{
    folder.write("root.pfs", CPackWriter::build(5, { { "c", "cloned content" } }));
    CQuorvelPackFileFactory factory;
    auto made = factory.createFile();
    ASSERT_NE(dynamic_cast<CQuorvelPackFile*>(made.get()), nullptr);
    ASSERT_FALSE(made->open("c"));
    // Skips the seven bytes of "cloned ". The archive is scrambled, so the copy has to take over
    // the key phase along with the position.
    made->seek(7, SEEK_SET);
    auto copy = made->clone(true);
    ASSERT_NE(dynamic_cast<CQuorvelPackFile*>(copy.get()), nullptr);
    char buffer[16];
    size_t n = copy->read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "content") << "the copy has its own handle at the same entry position";
    // Reading through the copy has not moved the original.
    EXPECT_EQ(made->tell(), 7);
    // clone(false) gives a file of the same kind with nothing open, for which tell() answers -1.
    auto blank = made->clone(false);
    EXPECT_EQ(blank->tell(), -1);
}

// Opens on two threads while a third empties the caches and changes aliases; run under the
// thread sanitizer preset to check the locking.
TEST_F(PackFileTest, OpensRaceWithCacheClearingAndAliasChanges)
{
    folder.write("root.pfs", CPackWriter::build(8, { { "r", "root entry" } }));
    folder.write("bg.pfs", CPackWriter::build(6, { { "a", "folder entry" } }));
    folder.write("dir/loose.txt", "loose entry");
    CQuorvelPackFile::setMagicPath("d", "dir");
    std::atomic<bool> stop { false };
    // Atomic because both opener threads count into it; the total is compared after the threads
    // have been joined.
    std::atomic<int> failures { 0 };
    auto opener = [&] {
        const std::pair<const char*, const char*> names[] = {
            { "r", "root entry" }, { "bg\\a", "folder entry" }, { ":d/loose.txt", "loose entry" }, { "none\\x", nullptr }
        };
        for (int i = 0; i < 300; ++i) {
            for (const auto& [name, content] : names) {
                CQuorvelPackFile file;
                bool failed = file.open(name);
                // The name without content is opened for its effect on the miss cache while that
                // is being emptied; its result is not judged.
                if (!content)
                    continue;
                // An archived name has no excuse to fail, since its archives stay on disk for the
                // whole test and clearing the caches merely forces a new load.
                if (failed) {
                    // The alias may be briefly unregistered by the third thread.
                    if (name[0] != ':')
                        ++failures;
                    continue;
                }
                char buffer[32];
                size_t n = file.read(buffer, sizeof buffer);
                // The content is checked even for the alias: it may fail to open, but once open it
                // must give the right bytes.
                if (std::string(buffer, n) != content)
                    ++failures;
            }
        }
    };
    std::thread first(opener), second(opener);
    std::thread third([&] {
        while (!stop) {
            clearPackCaches();
            // Between this call and the next the alias does not exist, which is the gap the
            // openers have to allow for.
            CQuorvelPackFile::clearMagicPaths();
            CQuorvelPackFile::setMagicPath("d", "dir");
            std::this_thread::yield();
        }
    });
    // The openers end by themselves, while the third thread runs until stop is set. Setting it
    // after these joins keeps the clearing going throughout, and joining the third thread before
    // setting it would wait forever.
    first.join();
    second.join();
    stop = true;
    third.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace quorvel
