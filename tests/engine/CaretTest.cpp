// The caret and the per-message-layer settings of the engine object, with their records.
#include "engine/Quorvel.h"

#include "core/Serializer.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The object goes under tag 5 after an int32 under tag 9, the two tags readRecord and handRecord
// use as well. A change to either tag has to be made in all three helpers.
template <class T>
std::shared_ptr<CMemory> writeRecord(const T& object, bool raw = false)
{
    CSerializer writer;
    writer.setRaw(raw);
    writer.write(int32_t { 0 }, 9); // records never start where the root does
    writer.write(object, 5);
    return writer.finish();
}

template <class T>
void readRecord(std::shared_ptr<CMemory> bytes, T& object, bool raw = false)
{
    CSerializer reader;
    reader.setRaw(raw);
    reader.beginReadCurrentLayout(std::move(bytes));
    int32_t first = 0;
    reader.read(first, 9);
    reader.read(object, 5);
}

// A record with the given int32 fields by tag, built by hand.
std::shared_ptr<CMemory> handRecord(const std::vector<std::pair<uint32_t, int32_t>>& fields)
{
    // The leading zero is the int32 that readRecord takes as tag 9. It fills offsets 0 to 3, so
    // the fields start at offset 4.
    CByteBuilder bytes;
    bytes.u32(0);
    for (const auto& field : fields)
        bytes.i32(field.second);
    // Taken before the table is written, because the root has to point at its start. With three
    // fields it is 4 + 3 * 4 = 16.
    uint32_t table = static_cast<uint32_t>(bytes.size());
    bytes.u32(2).u32(4).u32(static_cast<uint32_t>(fields.size()));
    // Each tag is paired with the offset of its value, in the order written above: the third field
    // lies at 4 + 4 * 2 = 12.
    for (size_t i = 0; i < fields.size(); ++i)
        bytes.u32(fields[i].first).u32(static_cast<uint32_t>(4 + 4 * i));
    // The root pairs tag 9 with offset 0 and tag 5 with offset 4, and ends with the position of
    // the record's table.
    bytes.u32(0).u32(2).u32(9).u32(0).u32(5).u32(4).u32(table);
    return bytes.memory();
}

} // namespace

TEST(CaretTest, SetStatusKeepsThePreviousOne)
{
    // A new caret is running, as the first return value shows. Just one step back is kept: after
    // the hide, the click wait is the previous status and the run is forgotten.
    CQuorvel::CCaret caret("first.vsc", 3);
    EXPECT_EQ(caret.setStatus(CQuorvel::STATUS_CLICK_WAIT), CQuorvel::STATUS_RUN);
    EXPECT_EQ(caret.setStatus(CQuorvel::STATUS_HIDE), CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(caret.status, CQuorvel::STATUS_HIDE);
    EXPECT_EQ(caret.previousStatus, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(caret.file, "first.vsc");
    EXPECT_EQ(caret.index, 3);
}

TEST(CaretTest, SavedStatusNeverResumesAWaitOrAnUnrestorableState)
{
    // The saved values are written as plain numbers, so renumbering the constants, which would
    // change the meaning of existing records, fails here.
    struct CCase {
        int status, previous;
        bool waitTime, waitVideo;
        int savedStatus, savedPrevious;
        const char* why;
    };
    // Where running takes the place of a status, that status becomes the saved previous one: a
    // wait (4) gives 0 and 4. A hide is first swapped for the status before it, so a hide after a
    // wait also ends as 0 and 4.
    const CCase cases[] = {
        { CQuorvel::STATUS_WAIT, CQuorvel::STATUS_RUN, true, false, 0, 4, "a timed wait is saved as running" },
        { CQuorvel::STATUS_VIDEO, CQuorvel::STATUS_RUN, false, true, 0, 7, "any wait condition does it" },
        { CQuorvel::STATUS_HIDE, CQuorvel::STATUS_CLICK_WAIT, false, false, 1, 1, "hide gives the status before it" },
        { CQuorvel::STATUS_EXIT, CQuorvel::STATUS_STOP, false, false, 3, 3, "exit too" },
        { CQuorvel::STATUS_STOP, CQuorvel::STATUS_CLICK_WAIT, false, false, 3, 1, "a stop is kept" },
        { CQuorvel::STATUS_CLICK_WAIT, CQuorvel::STATUS_RUN, false, false, 1, 0, "a click wait is kept" },
        // A load has nothing to end them with: no deadline is saved, no tween or entry restored.
        { CQuorvel::STATUS_WAIT, CQuorvel::STATUS_STOP, false, false, 0, 4, "a wait for a sync tween's end runs" },
        { CQuorvel::STATUS_TRANSITION, CQuorvel::STATUS_RUN, false, false, 0, 2, "a transition runs" },
        { CQuorvel::STATUS_HIDE, CQuorvel::STATUS_WAIT, false, false, 0, 4, "and so does a wait before a hide" },
    };
    for (const CCase& c : cases) {
        CQuorvel::CCaret caret;
        // Set directly and not through setStatus, so a case can pair any status with any previous
        // one.
        caret.status = c.status;
        caret.previousStatus = c.previous;
        caret.waitTime = c.waitTime;
        caret.waitVideo = c.waitVideo;
        CQuorvel::CCaret read;
        readRecord(writeRecord(caret), read);
        EXPECT_EQ(read.status, c.savedStatus) << c.why;
        EXPECT_EQ(read.previousStatus, c.savedPrevious) << c.why;
    }
}

TEST(CaretTest, RecordRoundTrips)
{
    CQuorvel::CCaret caret("scene\\a.vsc", 42);
    caret.status = CQuorvel::STATUS_CLICK_WAIT;
    caret.previousStatus = CQuorvel::STATUS_RUN;
    caret.queue.emplace_back("print", CParamMap("data", "queued"), 3);
    caret.queue.emplace_back("@", 3);
    caret.block = CScriptBlock("print", CParamMap("data", "here"), 7);
    caret.deadline = 1234;
    caret.waitSoundName = "se1";
    // Writer and reader get the same raw flag, and a new caret each time keeps the first pass from
    // hiding a loss in the second.
    for (bool raw : { false, true }) {
        CQuorvel::CCaret read;
        readRecord(writeRecord(caret, raw), read, raw);
        EXPECT_EQ(read.file, caret.file);
        EXPECT_EQ(read.index, 42);
        EXPECT_EQ(read.status, CQuorvel::STATUS_CLICK_WAIT);
        EXPECT_EQ(read.queue, caret.queue) << "raw " << raw;
        EXPECT_EQ(read.block, caret.block) << "raw " << raw;
        EXPECT_EQ(read.deadline, 0u) << "the deadline and wait targets are not written";
        EXPECT_EQ(read.waitSoundName, "");
    }
}

TEST(CaretTest, AbsentFieldsKeepTheirValues)
{
    CQuorvel::CCaret caret("keep.vsc", 9);
    caret.queue.emplace_back("r", 1);
    // Tags 1, 2 and 5 hold the status, the previous status and the deadline. The status 2 comes
    // back as 2, although writing a caret in that state gives 0: the replacement belongs to
    // writing, not to reading.
    readRecord(handRecord({ { 1, 2 }, { 2, 1 }, { 5, 600 } }), caret);
    EXPECT_EQ(caret.status, 2);
    EXPECT_EQ(caret.previousStatus, 1);
    EXPECT_EQ(caret.deadline, 600u) << "tag 5 is read though nothing writes it";
    EXPECT_EQ(caret.file, "keep.vsc");
    EXPECT_EQ(caret.index, 9);
    ASSERT_EQ(caret.queue.size(), 1u) << "no tag 6 keeps the queue";
    EXPECT_EQ(caret.queue[0].name, "r");
}

TEST(CaretTest, GlyphAndIconRecords)
{
    CQuorvel::CGlyphInfo glyph;
    glyph.homing = true;
    glyph.hasRpLayer = true;
    glyph.layer = "glyph.click";
    glyph.rpLayer = "glyph.page";
    glyph.offset = { -4, 8 };
    glyph.rpOffset = { 16, -32 };
    CQuorvel::CGlyphInfo glyphRead;
    readRecord(writeRecord(glyph), glyphRead);
    EXPECT_TRUE(glyphRead.homing);
    // The flag and the name are stored apart: the layer name comes back although hasLayer was
    // never set.
    EXPECT_FALSE(glyphRead.hasLayer);
    EXPECT_TRUE(glyphRead.hasRpLayer);
    EXPECT_EQ(glyphRead.layer, "glyph.click");
    EXPECT_EQ(glyphRead.rpLayer, "glyph.page");
    EXPECT_EQ(glyphRead.offset.x, -4);
    EXPECT_EQ(glyphRead.offset.y, 8);
    EXPECT_EQ(glyphRead.rpOffset.x, 16);
    EXPECT_EQ(glyphRead.rpOffset.y, -32);

    // The coordinates are read through one integer: an absent one repeats the one before it.
    CQuorvel::CGlyphInfo partial;
    // Tag 6 puts 5 into the integer and offset.y finds it still there; tag 8 then puts in 9, which
    // rpOffset.y repeats.
    readRecord(handRecord({ { 6, 5 }, { 8, 9 } }), partial);
    EXPECT_EQ(partial.offset.x, 5);
    EXPECT_EQ(partial.offset.y, 5);
    EXPECT_EQ(partial.rpOffset.x, 9);
    EXPECT_EQ(partial.rpOffset.y, 9);

    CQuorvel::CIconInfo icon;
    icon.enabled = true;
    icon.layer = "icons.auto";
    CQuorvel::CIconInfo iconRead;
    readRecord(writeRecord(icon), iconRead);
    EXPECT_TRUE(iconRead.enabled);
    EXPECT_EQ(iconRead.layer, "icons.auto");
}
