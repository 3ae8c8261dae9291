/*
 * Checks the text forms of a script block, its equality, and its trip through the serializer's
 * records. writeBlock and readBlock form a pair: both put the number 77 at tag 9 in front of the
 * block at tag 5, so a change of tag or order in one has to be made in the other. Two later tests
 * lay out bytes by hand, to feed the reader records that a block's own parameter map could not
 * give, and close them with a table of fields whose offset is the last four bytes.
 */
#include "core/ScriptBlock.h"

#include "core/Charset.h"
#include "core/Serializer.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A root record with a plain field first (records never start where their parent does), then the block.
std::shared_ptr<CMemory> writeBlock(const CScriptBlock& block, bool raw)
{
    CSerializer writer;
    writer.setRaw(raw);
    writer.write(int32_t { 77 }, 9);
    writer.write(block, 5);
    return writer.finish();
}

// The caller may pass a block that already holds something, which shows whether old contents
// survive the read.
CScriptBlock readBlock(std::shared_ptr<CMemory> bytes, bool raw, CScriptBlock into = {})
{
    CSerializer reader;
    reader.setRaw(raw);
    reader.beginReadCurrentLayout(std::move(bytes));
    int32_t first = 0;
    reader.read(first, 9);
    EXPECT_EQ(first, 77);
    reader.read(into, 5);
    return into;
}

} // namespace

TEST(ScriptBlockTest, TextForms)
{
    CScriptBlock bare("r");
    EXPECT_EQ(bare.toTagText(), "[r]");
    EXPECT_EQ(bare.toCommaText(CHARSET_SHIFT_JIS), "r");

    CScriptBlock block("chgmsg", CParamMap { { "text", "a,b\"c" }, { "id", "1" } }, 3);
    EXPECT_EQ(block.toTagText(), "[chgmsg id=\"1\" text=\"a,b\"c\"]") << "keys in order, nothing escaped";
    EXPECT_EQ(block.toCommaText(CHARSET_SHIFT_JIS), "chgmsg,id,1,text,a\\,b\"c") << "only commas of values escaped";

    // With UTF-8 the lead byte 0xE3 takes the comma as its trailing byte: no escape inside a character.
    CScriptBlock multibyte("x", CParamMap("v", "\xE3,\x81,"), 0);
    // 0x81 does not start a character in UTF-8, so the comma after it stands alone and is escaped.
    // In Shift_JIS the same byte is a lead byte, which is why the charset has to be passed in.
    EXPECT_EQ(multibyte.toCommaText(CHARSET_UTF_8), "x,v,\xE3,\x81\\,");
}

TEST(ScriptBlockTest, EqualityIgnoresTheFile)
{
    CScriptBlock a("print", CParamMap("data", "hello"), 4);
    CScriptBlock b = a;
    b.file = "other.vsc";
    EXPECT_EQ(a, b);
    b.line = 5;
    EXPECT_FALSE(a == b) << "line compares";
    b = a;
    // The shortened name and, below, the shortened value are prefixes of the real ones, so a
    // comparison that stops at the shorter text would be caught.
    b.name = "prin";
    EXPECT_FALSE(a == b) << "name compares";
    b = a;
    b.params.set("data", "hell");
    EXPECT_FALSE(a == b) << "values compare";
    b = a;
    // The added key has an empty value, so looking up values alone could miss it; the set of keys
    // has to differ too.
    b.params.set("x", "");
    EXPECT_FALSE(a == b) << "keys compare";
}

TEST(ScriptBlockTest, RecordRoundTripsTaggedAndRaw)
{
    CScriptBlock block("lytween", CParamMap { { "id", "chara.1" }, { "to", "255" }, { "\x0Bindex", "3" } }, -12);
    block.file = "lua.lua";
    for (bool raw : { false, true }) {
        CScriptBlock copy = readBlock(writeBlock(block, raw), raw);
        EXPECT_EQ(copy, block) << "raw " << raw;
        EXPECT_EQ(copy.file, "") << "the file is not written";
    }
    // The target starts out as the filled block, so a name, line or parameter left standing would
    // break the equality.
    CScriptBlock empty = readBlock(writeBlock(CScriptBlock(), false), false, block);
    EXPECT_EQ(empty, CScriptBlock()) << "written fields replace what the target held";
}

TEST(ScriptBlockTest, RecordFieldsByTag)
{
    CScriptBlock block("wait", CParamMap { { "time", "500" }, { "canskip", "1" } }, 8);
    CSerializer reader;
    reader.beginReadCurrentLayout(writeBlock(block, false));
    // beginReadField returns false on success, while readValue below returns true on success.
    ASSERT_FALSE(reader.beginReadField(5, true));
    int32_t line = 0;
    std::string name;
    reader.read(line, 2);
    reader.read(name, 3);
    EXPECT_EQ(line, 8);
    EXPECT_EQ(name, "wait");
    ASSERT_FALSE(reader.beginReadField(4, false));
    uint32_t count = 0;
    std::string texts[4];
    ASSERT_TRUE(reader.readValue(count));
    EXPECT_EQ(count, 2u);
    for (std::string& text : texts)
        reader.readString(text);
    EXPECT_EQ(texts[0] + "=" + texts[1] + " " + texts[2] + "=" + texts[3], "canskip=1 time=500");
}

TEST(ScriptBlockTest, LegacyTextRecordAndRepeatedKeys)
{
    // Current layout by hand: a root field, then a nested record with tag 1 = 0 (an old text block
    // whose text is its name) and a parameter list that repeats a key.
    CByteBuilder bytes;
    bytes.u32(77);                                   // 0: root field, tag 9
    bytes.i32(0);                                    // 4: record start, tag 1: old-style text
    bytes.i32(5);                                    // 8: tag 2 line
    bytes.text("hello");                             // 12: tag 3 name
    bytes.u32(2).text("k").text("first").text("k").text("second"); // 21: tag 4
    uint32_t table = static_cast<uint32_t>(bytes.size());
    // The table lists two records, each as start, field count, then pairs of tag and offset. The
    // nested one starts at 4 with four fields, and the root starts at 0 with tag 9 at 0 and tag 5
    // at 4. Offsets count from the first byte: the name at 12 takes 4 bytes of length and 5 of
    // text, so tag 4 is at 21.
    bytes.u32(2);
    bytes.u32(4).u32(4).u32(1).u32(4).u32(2).u32(8).u32(3).u32(12).u32(4).u32(21);
    bytes.u32(0).u32(2).u32(9).u32(0).u32(5).u32(4);
    bytes.u32(table);

    CScriptBlock block = readBlock(bytes.memory(), false);
    EXPECT_EQ(block.name, "print");
    EXPECT_EQ(block.params.get("data"), "hello");
    EXPECT_EQ(block.params.get("k"), "first") << "a repeated key keeps its first value";
    EXPECT_EQ(block.line, 5);

    // The same fields in a raw archive have no tag 1: the name stays.
    CByteBuilder raw;
    raw.i32(5).text("hello").u32(0);
    CSerializer rawReader;
    rawReader.setRaw(true);
    rawReader.beginReadCurrentLayout(raw.u32(1).u32(0).u32(0).u32(static_cast<uint32_t>(raw.size())).memory());
    CScriptBlock rawBlock;
    rawReader.read(rawBlock);
    EXPECT_EQ(rawBlock.name, "hello");
    EXPECT_TRUE(rawBlock.params.empty());
}

TEST(ScriptBlockTest, CorruptParameterCountEndsWithTheBytes)
{
    CByteBuilder bytes;
    // The count claims 4294967295 pairs, but one pair follows and the table begins right after it,
    // at byte 27. The reader has to stop there and keep that pair.
    bytes.u32(77).i32(1).text("x").u32(0xFFFFFFFF).text("k").text("v");
    uint32_t table = static_cast<uint32_t>(bytes.size());
    bytes.u32(2).u32(4).u32(3).u32(2).u32(4).u32(3).u32(8).u32(4).u32(13);
    bytes.u32(0).u32(2).u32(9).u32(0).u32(5).u32(4).u32(table);
    CScriptBlock block = readBlock(bytes.memory(), false);
    EXPECT_EQ(block.name, "x");
    EXPECT_EQ(block.params.get("k"), "v");
    EXPECT_EQ(block.params.size(), 1u);
}
