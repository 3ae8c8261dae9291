/*
 * Checks how the names a game uses lead to files on disk: conversion of separators and charset, a
 * search that ignores case with cached folder listings, and the refusal of folders, devices and
 * files too long for an int position. Removal, write times and the factory follow. open returns
 * true on failure, so EXPECT_FALSE around it means the file did open. The tests work in temporary
 * folders, and those with relative names call enter first.
 */
#include "core/Charset.h"
#include "core/File.h"
#include "core/FileFactory.h"
#include "core/PackFile.h"
#include "core/QuorvelPackFile.h"
#include "platform/FileSystem.h"

#include "tests/support/PackWriter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

namespace quorvel {
namespace {

// "表" in Shift_JIS: its trail byte is the backslash byte.
const std::string sjisTable = "\x95\x5C";

TEST(File, NativeNamesConvertSeparatorsOnCharacterBoundaries)
{
    struct Case {
        std::string name;
        int charset;
        std::string expected;
        const char* why;
    };
    // The row with a NUL passes its length of 5, because a string made from the bare literal would
    // already end at that NUL and the cut would go untested. Results are in UTF-8 whatever the
    // charset of the input.
    const Case cases[] = {
        { "image\\bg\\a.png", CHARSET_SHIFT_JIS, "image/bg/a.png", "backslashes separate" },
        { "image/a.png", CHARSET_SHIFT_JIS, "image/a.png", "slashes stay" },
        { sjisTable + "\\x", CHARSET_SHIFT_JIS, "\xE8\xA1\xA8/x", "a trail byte 0x5C is part of its character" },
        { "a\\" + std::string("\xE8\xA1\xA8"), CHARSET_UTF_8, "a/\xE8\xA1\xA8", "UTF-8 names are kept" },
        { std::string("a\\b\0c", 5), CHARSET_SHIFT_JIS, "a/b", "a name ends at its NUL" },
        { "\x95", CHARSET_SHIFT_JIS, "?", "a lead byte cut off at the end is no character" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFile::toNativeName(c.name, c.charset), c.expected) << c.why;
}

TEST(File, ClosedFileReportsFailureEverywhere)
{
    CFile file;
    // Preset so that a failed read which still touched the buffer would show.
    char byte = 'x';
    EXPECT_TRUE(file.open("")) << "the empty name fails without touching the file system";
    EXPECT_TRUE(file.open(nullptr));
    EXPECT_EQ(file.read(&byte, 1), 0u);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(file.seek(0, SEEK_SET), -1);
    EXPECT_EQ(file.tell(), -1);
    // The size is unsigned, so failure is all ones. A loose file that opened cannot have this
    // size, as those above 0x7FFFFFFF are refused.
    EXPECT_EQ(file.getSize(), 0xFFFFFFFFu);
    EXPECT_EQ(file.close(), -1);
}

TEST(File, OpensReadsSeeksAndCloses)
{
    CTempFolder folder;
    auto full = folder.write("data/file.bin", "0123456789").string();
    CFile file;
    ASSERT_FALSE(file.open(full.c_str()));
    EXPECT_EQ(file.getName(), full);
    EXPECT_EQ(file.getPath(), full);
    EXPECT_EQ(file.getSize(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.tell(), 4) << "getSize must restore the position";
    EXPECT_EQ(file.seek(-2, SEEK_END), 0);
    // Two bytes before the end is position 8, so a request for 16 gets the last 2 and leaves the
    // position at 10, which the state copy below must take over.
    EXPECT_EQ(file.read(buffer, 16), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");

    auto again = file.clone(true);
    EXPECT_EQ(again->getName(), full);
    EXPECT_EQ(again->tell(), 10) << "a state copy reopens at the same position";
    EXPECT_EQ(file.clone(false)->tell(), -1) << "a plain clone is closed";

    // The file is still open at position 10 here; open needs no close before it.
    ASSERT_FALSE(file.open((folder.path() / "data" / "FILE.BIN").string().c_str()))
        << "a second open replaces the first, and case is ignored";
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.getName(), "");
    EXPECT_EQ(file.getPath(), "");
}

TEST(File, CaseInsensitiveFallbackPerComponent)
{
    CTempFolder folder;
    folder.write("Image/BG/Title.PNG", "png");
    // These two names differ only in case, so the test needs a file system that keeps them apart.
    folder.write("Image/BG/a.png", "lower");
    folder.write("Image/BG/A.png", "upper");
    folder.enter();
    struct Case {
        const char* name;
        bool fails;
        std::string content;
        const char* why;
    };
    // a.PNG matches neither a.png nor A.png exactly, so both are candidates. A is 0x41 and a is
    // 0x61, which makes A.png the smaller name, and its content is upper.
    const Case cases[] = {
        { "image\\bg\\title.png", false, "png", "every component differs in case" },
        { "IMAGE/Bg/TITLE.png", false, "png", "mixed separators and cases" },
        { "Image/BG/a.png", false, "lower", "an exact match wins" },
        { "image/bg/A.png", false, "upper", "an exact last component wins after a folded folder" },
        { "image/bg/a.PNG", false, "upper", "of two names in other cases the smallest, whatever the listing's order" },
        { "image/bg/missing.png", true, "", "absent in any case" },
        { "image/bg", true, "", "a folder is not a file" },
        { "image/bg/title.png/x", true, "", "a file is no folder" },
    };
    for (const Case& c : cases) {
        CFile file;
        EXPECT_EQ(file.open(c.name), c.fails) << c.why;
        if (!c.fails) {
            char buffer[16] = {};
            size_t n = file.read(buffer, sizeof buffer);
            EXPECT_EQ(std::string(buffer, n), c.content) << c.why;
            EXPECT_EQ(file.getPath(), c.name) << "the path stays the game's name";
        }
    }

    CFile file;
    // This miss is what gets the folder's listing cached without the new name, so the open after
    // the write has something stale to overcome.
    EXPECT_TRUE(file.open("image/bg/late.png"));
    folder.write("Image/BG/Late.png", "new");
    EXPECT_FALSE(file.open("image/bg/late.png")) << "a cached listing is read again when its folder changes";
}

TEST(File, WrongCaseNamesCreatedWithinOneTimestampStepAreFound)
{
    // A folder's time steps coarsely (2 s on FAT): a file created right after the folder was
    // listed can leave its time as it was, and the listing must not be trusted for that miss.
    CTempFolder folder;
    folder.write("Data/Old.txt", "old");
    folder.enter();
    const auto data = folder.path() / "Data";
    // The folder's times are taken before anything is listed or added, to be put back later.
    struct stat before {};
    ASSERT_EQ(stat(data.c_str(), &before), 0);
    CFile file;
    EXPECT_FALSE(file.open("data/old.txt"));
    EXPECT_TRUE(file.open("data/new.txt")) << "the listing is cached now";
    folder.write("Data/New.txt", "new");
    // Adding New.txt moved the folder's modification time. Restoring the old one imitates a coarse
    // clock, so comparing times alone would wrongly keep the cached listing.
    const timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), times, 0), 0);
    ASSERT_FALSE(file.open("data/new.txt")) << "the folder's time is unchanged, yet the file is there";
    char buffer[8];
    // Both arguments are evaluated before the string is built, so the read has filled the buffer
    // by the time it is copied, and only the bytes read are used.
    EXPECT_EQ(std::string(buffer, file.read(buffer, sizeof buffer)), "new");
}

TEST(File, RefusesWhatIsNotARegularFile)
{
    CTempFolder folder;
    auto fifo = folder.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CFile file;
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a mistake would hang the test instead of failing it.
    EXPECT_TRUE(file.open(fifo.c_str())) << "a FIFO is refused without waiting for a writer";
    EXPECT_TRUE(file.open(folder.path().c_str())) << "a folder is refused";
    EXPECT_TRUE(file.open("/dev/null")) << "a device is refused";
}

TEST(File, LooseFilesLongerThanPositionsReachAreRefused)
{
    // Sparse files: the sizes cost no disk space.
    CTempFolder folder;
    // The archive holds an entry with the same name as the loose file, so falling back to it would
    // show as a successful open.
    folder.write("root.pfs", CPackWriter::build(6, { { "big", "archived" } }));
    folder.enter();
    // The pack caches and path are not tied to a file object, so they are cleared before and after
    // to keep this test apart from others.
    clearPackCaches();
    setPackFilePath("root.pfs");
    struct Case {
        uint64_t size;
        bool fails;
        const char* why;
    };
    // As an int, 0x80000000 would be negative. 0x10000000A is 2^32 + 10, and its low 32 bits alone
    // would pass for a length of 10.
    const Case cases[] = {
        { 0x7FFFFFFFull, false, "the last position an int reaches" },
        { 0x80000000ull, true, "one byte more" },
        { 0x10000000Aull, true, "4 GiB + 10 must not open as a file of 10 bytes" },
    };
    for (const Case& c : cases) {
        // write returns the full path, and growing the empty file afterwards leaves a hole instead
        // of data.
        std::filesystem::resize_file(folder.write("big", ""), c.size);
        CFile file;
        EXPECT_EQ(file.open("big"), c.fails) << c.why;
        if (!c.fails) {
            EXPECT_EQ(file.getSize(), c.size) << c.why;
        }
        CQuorvelPackFile packed;
        EXPECT_EQ(packed.open("big"), c.fails) << c.why << ": the archived entry of that name is not served instead";
        if (!c.fails) {
            EXPECT_EQ(packed.getSize(), c.size) << c.why;
        }
    }
    clearPackCaches();
}

TEST(File, ShiftJisFolderNamesAreNotSplitAtTheirTrailByte)
{
    CTempFolder folder;
    folder.enter();
    folder.write("save/\xE8\xA1\xA8/sub/x.dat", "saved");
    // The name holds two 0x5C bytes in a row: the first completes the folder's character, and only
    // the second separates. On disk the folder has its UTF-8 name, so the conversion has to be
    // right as well.
    std::string name = "save\\" + sjisTable + "\\sub\\x.dat";
    CFile file;
    // Set before open, because the name is interpreted there.
    file.setCharset(CHARSET_SHIFT_JIS);
    EXPECT_FALSE(file.open(name.c_str())) << "the trail byte 0x5C of the folder's name is not a separator";
    EXPECT_EQ(file.getSize(), 5u);
}

TEST(File, RemoveFileFindsItsNameInAnyCaseAndNeverRemovesAFolder)
{
    CTempFolder folder;
    folder.write("Save/sub/x.dat", "saved");
    std::string base = folder.path().string();
    CFile::removeFile(base + "/SAVE/SUB/X.DAT", CHARSET_SHIFT_JIS);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Save" / "sub" / "x.dat"));
    // The folder is empty by now, since its only file was just removed. A call that also deletes
    // empty folders would succeed here, so this is the case that shows the difference.
    CFile::removeFile(base + "/Save/sub", CHARSET_SHIFT_JIS);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Save" / "sub")) << "removing a file never removes a folder";
}

TEST(File, LastWriteTimeIsLocalCalendarTime)
{
    CTempFolder folder;
    auto file = folder.write("t.dat", "x");
    const time_t when = 1700000000;
    utimbuf times { when, when };
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    struct tm out {};
    time_t result = CFile::getLastWriteTime(file.string(), &out, CHARSET_SHIFT_JIS);
    struct tm expected {};
    localtime_r(&when, &expected);
    EXPECT_EQ(out.tm_year, expected.tm_year);
    EXPECT_EQ(out.tm_mon, expected.tm_mon);
    EXPECT_EQ(out.tm_mday, expected.tm_mday);
    EXPECT_EQ(out.tm_hour, expected.tm_hour);
    EXPECT_EQ(out.tm_min, expected.tm_min);
    EXPECT_EQ(out.tm_sec, expected.tm_sec);
    // The day of the year and the summer-time flag are expected as zero instead of being worked
    // out, unlike the fields that localtime_r confirms above.
    EXPECT_EQ(out.tm_yday, 0);
    EXPECT_EQ(out.tm_isdst, 0);
    // With the flag zeroed, the fields cannot tell a summer hour from a standard one, so the
    // returned time is compared only when the local zone is not on summer time at that moment.
    if (!expected.tm_isdst) {
        EXPECT_EQ(result, when);
    }
    EXPECT_EQ(CFile::getLastWriteTime(file.string() + ".missing", &out, CHARSET_SHIFT_JIS), 0);
    // Zero is the failure result, and the output pointer may be null in this case.
    EXPECT_EQ(CFile::getLastWriteTime(folder.path().string(), nullptr, CHARSET_SHIFT_JIS), 0) << "a folder";
}

TEST(FileFactory, MakesPlainFiles)
{
    CFileFactory factory;
    auto file = factory.createFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->tell(), -1);
    // The first object is still held, so its address cannot have been reused, and equal pointers
    // would mean the same object was handed out twice.
    EXPECT_NE(factory.createFile(), file) << "every call makes a fresh object";
}

} // namespace
} // namespace quorvel
