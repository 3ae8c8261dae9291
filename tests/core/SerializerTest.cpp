/*
 * Pins down the archive format and checks how a reader copes with damaged input. A writer appends
 * fields in order, and finish() adds a table giving each record's start and its tag/offset pairs,
 * with the table's own offset in the last four bytes. A reader finds tagged fields through that
 * table and takes untagged ones from the current position. Raw reads do without the table, and the
 * legacy layout puts tag tables ahead of the content. CByteBuilder supplies expected or
 * deliberately broken bytes, and Child and Parent are the sample records.
 */
#include "core/Serializer.h"

#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace quorvel {
namespace {

// A small object with tagged fields and a nested child, shaped like the engine's records.
struct Child : ISerializable {
    int32_t value = 0;
    std::string label;
    void serialize(CSerializer& s) const override
    {
        s.write(value, 1);
        s.write(label, 2);
    }
    void deserialize(CSerializer& s) override
    {
        // A tag that is not found leaves its member as it was, so the starting values above are
        // what remains for absent fields.
        s.read(value, 1);
        s.read(label, 2);
    }
};

struct Parent : ISerializable {
    uint32_t id = 0;
    float scale = 0;
    bool flag = false;
    char letter = 0;
    Child child;
    std::deque<Child> list;
    std::unordered_map<std::string, std::string> names;
    void serialize(CSerializer& s) const override
    {
        s.write(id, 1);
        s.write(scale, 2);
        s.write(flag, 3);
        s.write(letter, 4);
        s.write(child, 5);
        s.write(list, 6);
        s.write(names, 7);
    }
    void deserialize(CSerializer& s) override
    {
        s.read(id, 1);
        s.read(scale, 2);
        s.read(flag, 3);
        s.read(letter, 4);
        s.read(child, 5);
        s.read(list, 6);
        s.read(names, 7);
    }
};

// The values are picked to expose losses: an id with its top bit set, negative numbers, and a
// scale that a float holds exactly. The list labels come out as empty, z and zz.
Parent sampleParent()
{
    Parent p;
    p.id = 0xDEADBEEF;
    p.scale = -2.5f;
    p.flag = true;
    p.letter = 'q';
    p.child.value = -7;
    p.child.label = "inner";
    for (int i = 0; i < 3; ++i) {
        Child c;
        c.value = i * 10;
        c.label = std::string(i, 'z');
        p.list.push_back(c);
    }
    p.names = { { "a", "1" }, { "b", "" } };
    return p;
}

void expectSame(const Parent& a, const Parent& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.letter, b.letter);
    EXPECT_EQ(a.child.value, b.child.value);
    EXPECT_EQ(a.child.label, b.child.label);
    ASSERT_EQ(a.list.size(), b.list.size());
    for (size_t i = 0; i < a.list.size(); ++i) {
        EXPECT_EQ(a.list[i].value, b.list[i].value);
        EXPECT_EQ(a.list[i].label, b.list[i].label);
    }
    EXPECT_EQ(a.names, b.names);
}

// The size is passed along because archives contain zero bytes. m must not be null, which is what
// finish() returns for an archive that grew too large.
std::string bytesOf(const std::shared_ptr<CMemory>& m) { return std::string(m->getData(), m->getSize()); }

TEST(Serializer, RootOnlyArchiveEndsWithItsOneRecord)
{
    CSerializer s;
    s.write(uint32_t(7));
    auto bytes = s.finish();
    // In order: the content 7, a table of 1 record, that record's start 0 with 0 tags, and 4,
    // where the table begins.
    std::string expected = CByteBuilder().u32(7).u32(1).u32(0).u32(0).u32(4).str();
    EXPECT_EQ(bytesOf(bytes), expected) << "content, table of the root alone, then the table's offset";
}

TEST(Serializer, GoldenBytesOfATaggedNestedRecord)
{
    CSerializer s;
    Child c;
    c.value = 3;
    c.label = "x";
    s.write(uint32_t(9));
    s.write(c, 4);
    // The number takes bytes 0 to 3 and the child 4 to 12: 4 for value, 4 for the label's length
    // and 1 for x. The table therefore starts at 13, with 2 records, the inner one starting at 4
    // with 2 tags.
    std::string expected = CByteBuilder()
                               .u32(9) // 0: positional
                               .i32(3) // 4: child tag 1
                               .text("x") // 8: child tag 2
                               .u32(2) // 13: table: two records, inner first
                               .u32(4)
                               .u32(2)
                               .str();
    std::string got = bytesOf(s.finish());
    // After these 25 bytes come the child's two pairs of 8 bytes, then 20 for the root's start,
    // its tag count, one pair and the trailer, 61 in all.
    ASSERT_EQ(got.size(), expected.size() + 16 + 20);
    EXPECT_EQ(got.substr(0, expected.size()), expected);
    // The pairs of one record follow hash-map order, so compare them as a set.
    CByteBuilder a, b;
    a.u32(1).u32(4).u32(2).u32(8);
    b.u32(2).u32(8).u32(1).u32(4);
    std::string pairs = got.substr(expected.size(), 16);
    EXPECT_TRUE(pairs == a.str() || pairs == b.str());
    EXPECT_EQ(got.substr(expected.size() + 16), CByteBuilder().u32(0).u32(1).u32(4).u32(4).u32(13).str())
        << "the root (start 0) lists tag 4 at offset 4, then the table offset 13";
}

TEST(Serializer, RoundTripOfEveryHelperInCurrentAndRawLayouts)
{
    for (bool raw : { false, true }) {
        SCOPED_TRACE(raw ? "raw" : "tagged");
        Parent original = sampleParent();
        auto s = std::make_shared<CSerializer>(64);
        s->setRaw(raw);
        // Objects never open an archive: a record at offset 0 would share the root's start.
        s->write(uint32_t(1));
        s->write(original, 3);
        std::map<int, std::set<int>> sets = { { -1, { 5, 2 } }, { 4, {} } };
        s->write(sets, 1);
        auto bytes = s->finish();

        // Turned around in memory, as snapshots are.
        s->reset();
        // The buffer held by bytes outlives the reset. setRaw is not repeated, so the mode chosen
        // for writing has to hold for reading too.
        s->beginReadCurrentLayout(bytes);
        uint32_t lead = 0;
        s->read(lead);
        EXPECT_EQ(lead, 1u);
        Parent copy;
        s->read(copy, 3);
        expectSame(original, copy);
        // A map is stored as a count under its tag followed by untagged pairs, so it can be read
        // back piece by piece; the pairs come in key order, -1 before 4.
        uint32_t count = 0;
        s->read(count, 1);
        ASSERT_EQ(count, 2u);
        std::pair<int, std::set<int>> entry;
        s->read(entry);
        EXPECT_EQ(entry.first, -1);
        EXPECT_EQ(entry.second, std::set<int>({ 2, 5 }));
        s->read(entry);
        EXPECT_EQ(entry.first, 4);
    }
}

TEST(Serializer, TagsFindTheirFieldAndMissingTagsChangeNothing)
{
    CSerializer w;
    w.write(int32_t(1), 5);
    w.write(int32_t(2), 5);
    w.write(std::string("later"), 8);
    auto bytes = w.finish();

    CSerializer r;
    r.beginReadCurrentLayout(bytes);
    std::string text;
    r.read(text, 8);
    EXPECT_EQ(text, "later") << "fields are found by tag in any order";
    int32_t value = 0;
    r.read(value, 5);
    EXPECT_EQ(value, 2) << "a tag written twice keeps its last offset";
    // The position now lies just after the second integer. Untagged reads continue from there, so
    // a failed lookup must not shift it.
    uint32_t position = r.getPosition();
    int32_t untouched = 42;
    r.read(untouched, 77);
    EXPECT_EQ(untouched, 42) << "an absent tag leaves the target";
    EXPECT_EQ(r.getPosition(), position) << "and does not move the position";
    Child child;
    child.value = 9;
    r.read(child, 99);
    EXPECT_EQ(child.value, 9) << "an absent record is not entered";
}

TEST(Serializer, StringLengthsAgainstTheBytesThatRemain)
{
    struct Case {
        std::string bytes;
        std::string expected;
        const char* why;
    };
    // In the third row the length 5 is more than the 2 bytes left but within the buffer's 6, so
    // five NULs come back and ab is dropped. In the fourth the length exceeds the whole buffer and
    // the result is empty.
    const Case cases[] = {
        { CByteBuilder().u32(0).str(), "", "length 0 is the empty text" },
        { CByteBuilder().u32(3).raw("abc").str(), "abc", "a whole string" },
        { CByteBuilder().u32(5).raw("ab").str(), std::string(5, '\0'), "cut off: that many NUL bytes" },
        { CByteBuilder().u32(0xFFFFFFF0).raw("ab").str(), "", "a length beyond the buffer allocates nothing" },
        { std::string("\x01\x00", 2), "", "a missing length is the empty text" },
    };
    for (const Case& c : cases) {
        CSerializer r;
        r.setRaw(true);
        r.beginReadCurrentLayout(std::make_shared<CMemory>(c.bytes.data(), uint32_t(c.bytes.size())));
        std::string s = "previous";
        r.read(s);
        EXPECT_EQ(s, c.expected) << c.why;
    }
}

// Tag tables may point many fields at one long string; a crafted save must not turn its few bytes
// into copies without end, so the text one read hands out is bounded by the buffer's size.
TEST(Serializer, TextsReadAgainAndAgainStayWithinABudget)
{
    CSerializer w;
    w.write(std::string(64 * 1024, 'x'), 1);
    auto bytes = w.finish();

    CSerializer r;
    r.beginReadCurrentLayout(bytes);
    uint64_t total = 0;
    std::string first;
    r.read(first, 1);
    EXPECT_EQ(first.size(), 64u * 1024) << "an honest read is whole";
    // Unbounded, the loop would copy 10000 times 64 KiB, about 625 MiB. Staying under 64 MiB means
    // that at most 1023 of these reads can be whole.
    for (int i = 0; i < 10000; ++i) {
        std::string again;
        r.read(again, 1);
        total += again.size();
    }
    EXPECT_LT(total, 64ull * 1024 * 1024) << "ten thousand reads of one field copy a bounded amount";

    r.beginReadCurrentLayout(bytes);
    std::string fresh;
    r.read(fresh, 1);
    EXPECT_EQ(fresh.size(), 64u * 1024) << "a new read starts with a new budget";
}

TEST(Serializer, ArchivesPastFourGibibytesFailInsteadOfCuttingTexts)
{
    // Bytes that are never touched: the write must be refused before any copy. The stream's
    // position stands in for the gibibytes written before.
    const uint64_t huge = 0x80000005ull;
    // PROT_NONE makes any access to these pages fault, so a writer that copied before checking
    // would crash the test rather than pass it. MAP_NORESERVE takes the two gibibytes of address
    // space without setting swap aside.
    void* untouchable = mmap(nullptr, huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(untouchable, MAP_FAILED);
    struct Case {
        uint32_t position;
        uint64_t size;
        const char* why;
    };
    const Case cases[] = {
        { 0x80000000u, huge, "a count past an int must not turn negative and write nothing" },
        { UINT32_MAX - 8, 8, "bytes that fit, then the record table that does not" },
    };
    for (const Case& c : cases) {
        CSerializer writer;
        writer.getStream()->setPosition(c.position);
        // The mapped range goes in as a pointer, because building a std::string from it would read
        // the pages.
        if (c.size == huge)
            writer.writeBytes(untouchable, c.size);
        else
            writer.write(std::string(c.size, 'x'), 0);
        // A refused write is reported here, as a null buffer from finish(), so whoever saves has
        // to test the result.
        EXPECT_EQ(writer.finish(), nullptr) << c.why;
    }
    munmap(untouchable, huge);
}

TEST(Serializer, CurrentLayoutEntersRecordsInOrderOfTheirStarts)
{
    CSerializer w;
    Child first, second;
    first.value = 1;
    second.value = 2;
    w.write(uint32_t(0));
    w.write(first, 10);
    w.write(second, 20);
    auto bytes = w.finish();
    CSerializer r;
    r.beginReadCurrentLayout(bytes);
    Child got;
    // The records start at 0 for the root, 4 for first and 12 for second. Tag 20 points at second,
    // yet the reader enters the one at 4, so records have to be read in the order they were
    // written.
    r.read(got, 20);
    EXPECT_EQ(got.value, 1) << "the next record by start is entered whatever tag led there";
}

// Legacy layout, built by hand: the root's tag table at offset 0, nested records as
// u32 X, tag table (offsets relative to P + 4), content, the record ending at P + 4 + X.
TEST(Serializer, ReadsTheLegacyLayout)
{
    CByteBuilder b;
    // Five words fill bytes 0 to 19. The two offsets sit at 8 and 16, where the patches put 20 for
    // id and 24 for the child.
    b.u32(2).u32(3).u32(0).u32(5).u32(0); // root: tag 3 and tag 5, offsets patched below
    size_t idAt = b.size();
    b.u32(1234);
    size_t childAt = b.size();
    b.u32(0); // X, patched
    // This table begins at byte 28, so offset 20 means byte 48 for value and 24 means byte 52 for
    // label.
    b.u32(2).u32(1).u32(20).u32(2).u32(24); // relative to childAt + 4: table is 20 bytes
    b.i32(-5).text("old");
    b.raw("junk after the child's fields");
    // The label takes 7 bytes and the filler 29, so the child ends at 88 and X is 88 - 24 - 4 =
    // 60. The filler proves that the end is taken from X and not from the last field read.
    b.patchU32(childAt, uint32_t(b.size() - childAt - 4));
    size_t afterChild = b.size();
    b.f32(1.5f);
    b.patchU32(8, uint32_t(idAt));
    b.patchU32(16, uint32_t(childAt));

    struct Holder : ISerializable {
        uint32_t id = 0;
        Child child;
        float tail = 0;
        void serialize(CSerializer&) const override { }
        void deserialize(CSerializer& s) override
        {
            s.read(id, 3);
            s.read(child, 5);
            s.read(tail); // positional: right after the child's end
        }
    } holder;
    CSerializer r;
    r.beginRead(b.memory(), CSerializer::LAYOUT_LEGACY);
    holder.deserialize(r);
    EXPECT_EQ(holder.id, 1234u);
    EXPECT_EQ(holder.child.value, -5);
    EXPECT_EQ(holder.child.label, "old");
    EXPECT_EQ(holder.tail, 1.5f) << "leaving a legacy record jumps to its end at " << afterChild;
}

TEST(Serializer, CorruptBuffersLeaveFieldsUnread)
{
    Parent good = sampleParent();
    CSerializer w;
    w.write(uint32_t(3));
    w.write(good, 1);
    std::string valid = bytesOf(w.finish());

    struct Case {
        std::string bytes;
        const char* why;
    };
    std::string badTrailer = valid;
    std::memset(&badTrailer[badTrailer.size() - 4], 0xFF, 4);
    std::string tableCountHuge = valid;
    uint32_t tableAt;
    std::memcpy(&tableAt, &valid[valid.size() - 4], 4);
    std::memset(&tableCountHuge[tableAt], 0xFF, 4);
    std::string tagOffsetsWild = valid;
    // Starts past the record count and stops before the trailer, so the table is still found and
    // its count is intact, but its starts, tags and offsets are wild.
    for (size_t i = tableAt + 4; i + 4 <= valid.size() - 4; i += 4)
        std::memset(&tagOffsetsWild[i], 0xEE, 4);
    const Case cases[] = {
        { "", "empty buffer" },
        { "ab", "shorter than the trailer" },
        { badTrailer, "table offset outside the buffer" },
        { tableCountHuge, "record count 0xFFFFFFFF" },
        { tagOffsetsWild, "every table word overwritten" },
        { valid.substr(0, valid.size() / 2), "cut in half" },
        { CByteBuilder().u32(0xFFFFFFFF).u32(0).u32(1).u32(0).u32(0).u32(4).str(), "count of records to enter" },
        { CByteBuilder().u32(0).u32(0).u32(0).str(), "a table that lists no record" },
    };
    for (const Case& c : cases) {
        // What p ends up holding is left open: the reads have to return, and a corrupt count must
        // not grow the list past the buffer's size.
        for (int layout : { CSerializer::LAYOUT_CURRENT, CSerializer::LAYOUT_LEGACY }) {
            CSerializer r;
            r.beginRead(std::make_shared<CMemory>(c.bytes.data(), uint32_t(c.bytes.size())), layout);
            Parent p;
            r.read(p, 1);
            std::deque<Child> list;
            r.read(list); // a positional count followed by records that are not there
            EXPECT_LE(list.size(), c.bytes.size()) << c.why;
        }
    }
    CSerializer raw;
    raw.setRaw(true);
    // The count promises 0xFFFFFFFF children, but 2 bytes follow, fewer than the 4 that one value
    // needs.
    raw.beginReadCurrentLayout(CByteBuilder().u32(0xFFFFFFFF).u8(1).u8(2).memory());
    std::deque<Child> rawList;
    raw.read(rawList);
    EXPECT_LE(rawList.size(), 1u) << "raw elements that find no bytes end a corrupt count";

    CSerializer r;
    r.beginReadCurrentLayout(std::make_shared<CMemory>(badTrailer.data(), uint32_t(badTrailer.size())));
    Parent untouched;
    untouched.id = 5;
    r.read(untouched, 1);
    EXPECT_EQ(untouched.id, 5u) << "without a record table no tag is found";
}

struct IntExtension : ISerializerExtension {
    bool serialize(CSerializer& s, std::any& value) override
    {
        // Returning false leaves the value to the next extension, so the type is checked before a
        // byte is written.
        if (value.type() != typeid(int))
            return false;
        s.write(int32_t(std::any_cast<int>(value)));
        return true;
    }
    bool deserialize(CSerializer& s, std::any& value) override
    {
        // The type already held by value selects the extension on reading, so the caller has to
        // seed it, as back = 0 does below.
        if (value.type() != typeid(int))
            return false;
        int32_t v = 0;
        s.read(v);
        value = int(v);
        return true;
    }
};

TEST(Serializer, OpenTypedValuesGoToTheFirstExtensionThatTakesThem)
{
    // The list is shared beyond this test, so it is cleared at the end to keep the extension out
    // of later ones.
    serializerExtensions.push_back(std::make_shared<IntExtension>());
    CSerializer w;
    std::any number = 41;
    std::any text = std::string("no one takes this");
    EXPECT_TRUE(w.writeExtension(number));
    EXPECT_FALSE(w.writeExtension(text));
    auto bytes = w.finish();
    CSerializer r;
    r.beginReadCurrentLayout(bytes);
    std::any back = 0;
    EXPECT_TRUE(r.readExtension(back));
    EXPECT_EQ(std::any_cast<int>(back), 41);
    serializerExtensions.clear();
}

} // namespace
} // namespace quorvel
