/*
 * Exercises a font style through its conversions: tag parameters into fields, fields into the
 * one-line text that scripts read, and records written and read by the serializer. Expected styles
 * start from a default one and change only what a case is about, so a field altered by mistake
 * fails as well. Records of earlier versions are built by hand, field by field, and read by
 * today's reader, which must convert old units and leave alone what a record lacks. The raw layout
 * has no tags, so there the order of the values alone decides which field gets which.
 */
#include "text/FontProperty.h"

#include "core/ParamMap.h"
#include "core/ScriptBlock.h"
#include "core/Serializer.h"
#include "tests/support/ByteBuilder.h"
#include "tests/text/RichFontStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <vector>

namespace quorvel {
namespace {

// Spelled as bytes, so that the comparison does not hang on the encoding of this source. It must
// stay equal to the default of both face and rubyface.
const std::string DEFAULT_FACE = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

// The line shows the units of the tag and not the stored ones: a scale held as 1.0 prints as 100
// and an alpha held as 1.0 as 255.
TEST(FontPropertyTest, DefaultStyleLine)
{
    CFontProperty style;
    EXPECT_EQ(style.property.face.size(), 13u);
    EXPECT_EQ(style.toString(),
              "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,entireanchory,0,"
              "entirerotate,0,alpha,255,rotate,0,size,24,shadow,0,outline,0,rubysize,8,rubyshadow,0,"
              "rubyoutline,0,spacetop,0,spacemiddle,0,spacebottom,0,kerning,0,rubykerning,0,overflow,0,"
              "entirexscale,100,entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,shadowcolor,0x0,"
              "outlinecolor,0x0,face,"
                  + DEFAULT_FACE + ",rubyface," + DEFAULT_FACE
                  + ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,");
}

// One tag and its effect. A field that expect does not touch must keep its starting value.
struct TagCase {
    CParamMap params;
    std::function<void(CFontProperty&)> expect; // changes a default style into the expected one
    const char* why;
};

TEST(FontPropertyTest, SetFromTag)
{
    const TagCase cases[] = {
        {{{"color", "ff0000"}}, [](CFontProperty& s) { s.property.color = 0xFF0000; }, "hex without prefix"},
        {{{"color", "0xff0000"}}, [](CFontProperty& s) { s.property.color = 0xFF0000; }, "hex with 0x"},
        {{{"color", "#ff0000"}}, [](CFontProperty& s) { s.property.color = 0; }, "# is no hex digit: black"},
        {{{"alpha", "128"}, {"entirealpha", "51"}},
         [](CFontProperty& s) {
             // Divided in double and then narrowed to float, since the check is for equality and
             // not for nearness. For entirealpha, 51 / 255 is 0.2.
             s.property.alpha = static_cast<float>(128 / 255.0);
             s.property.entirealpha = 0.2f;
         },
         "alphas are divided by 255"},
        {{{"xscale", "150"}, {"entireyscale", "50"}},
         [](CFontProperty& s) {
             s.property.xscale = 1.5f;
             s.property.entireyscale = 0.5f;
         },
         "scales are percent"},
        {{{"left", " -12.5"}, {"width", "1e2"}, {"kerning", "junk"}, {"rotate", "0x10"}},
         [](CFontProperty& s) {
             // The leading blank is skipped, "1e2" is 100, "junk" gives 0 and "0x10" gives 16.
             s.property.left = -12.5f;
             s.property.width = 100;
             s.property.kerning = 0;
             s.property.rotate = 16;
         },
         "floats read like atof, hex included"},
        {{{"size", "32"}, {"rubysize", "-1"}, {"overflow", "-3"}},
         [](CFontProperty& s) {
             s.property.size = 32;
             // The size is unsigned, so -1 wraps round to the largest 32-bit value, while overflow
             // is signed and stays -3.
             s.property.rubysize = 0xFFFFFFFF;
             s.overflow = -3;
         },
         "integers read like atoi"},
        {{{"layermode", "Screen"}, {"align", "justify"}}, [](CFontProperty&) {}, "unknown names change nothing"},
        {{{"layermode", "multiply"}, {"align", "equalize"}},
         [](CFontProperty& s) {
             // Names are held as numbers, multiply as 2 and equalize as 3. They match by exact
             // case: "Screen" in the case above is unknown although "screen" is a name.
             s.property.layermode = 2;
             s.property.align = 3;
         },
         "known names"},
        {{{"vertical", "2"}, {"hung", "0"}, {"face", "abc"}},
         [](CFontProperty& s) {
             s.property.vertical = true;
             s.property.hung = false;
             s.property.face = "abc";
         },
         "flags are non-zero integers; faces are copied"},
        {{{"style", "bold,shadow"}, {"shadow", "4"}, {"outline", "3"}},
         [](CFontProperty& s) {
             // The list replaces the old bits, so 0x48 becomes 8 for bold alone. Shadow leaves no
             // bit but sets both shadow widths to 1, and the outline, which the list does not
             // name, loses its explicit 3.
             s.property.style = 8;
             s.property.shadow = s.property.rubyshadow = 1;
             s.property.outline = s.property.rubyoutline = 0;
         },
         "an effect in the style list overrides explicit widths"},
        {{{"style", "single,italic,bogus"}, {"shadow", "4"}, {"rubyoutline", "2"}},
         [](CFontProperty& s) { s.property.style = 0x10; },
         "single clears all four widths"},
        {{{"style", "outline_shadow,underline,strikeout"}},
         [](CFontProperty& s) {
             // Only the two line bits remain, 0x20 and 0x40; the effects live in the widths.
             s.property.style = 0x60;
             s.property.shadow = s.property.rubyshadow = s.property.outline = s.property.rubyoutline = 1;
         },
         "outline_shadow sets both"},
        {{{"style", ""}, {"shadow", "4"}},
         [](CFontProperty& s) {
             // The starting 0x48 is cleared. The shadow parameter sets the text's width only, so
             // rubyshadow stays 0.
             s.property.style = 0;
             s.property.shadow = 4;
         },
         "an empty list clears the bits and keeps the widths"},
    };
    for (const auto& c : cases) {
        CFontProperty actual;
        // Starting bits other than zero tell a style that was left alone (0x48 stays) from one
        // that was cleared (0). Both styles need the same start, or the cases without a style
        // parameter would fail.
        actual.property.style = 0x48;
        actual.setFromTag(c.params);
        CFontProperty expected;
        expected.property.style = 0x48;
        c.expect(expected);
        EXPECT_EQ(actual.property, expected.property) << c.why;
        EXPECT_EQ(actual.overflow, expected.overflow) << c.why;
    }
}

// Checks pieces of the line, each with its commas, so that ",alpha,128," cannot match inside
// "entirealpha" or a longer number.
TEST(FontPropertyTest, TextFormOfNumbersModesAndStyles)
{
    CFontProperty s;
    s.setFromTag({{"alpha", "128"}, {"xscale", "150"}, {"left", "0.3"}, {"style", "bold,underline"}});
    // Set directly, since these values test the printing alone: a mode without a name, an align by
    // number, and floats that are not finite.
    s.property.layermode = 3;
    s.property.align = 2;
    s.property.top = -INFINITY;
    s.property.height = NAN;
    const std::string line = s.toString();
    EXPECT_NE(line.find(",alpha,128,"), std::string::npos) << line;
    EXPECT_NE(line.find(",xscale,150,"), std::string::npos) << line;
    EXPECT_NE(line.find(",left,0.300000012,"), std::string::npos) << "%.9g of the float";
    EXPECT_NE(line.find(",top,-inf,"), std::string::npos) << line;
    EXPECT_NE(line.find(",height,nan,"), std::string::npos) << line;
    // A mode without a name drops its key as well, so the line never holds a key with no value
    // after it.
    EXPECT_EQ(line.find("layermode"), std::string::npos) << "mode 3 has no name";
    EXPECT_NE(line.find(",align,right,"), std::string::npos) << line;
    // The line is itself split at commas, so those inside the style list carry a backslash. The
    // style comes last.
    EXPECT_TRUE(line.ends_with(",style,bold\\,underline")) << line;
}

// The rich style with an empty face, stored as a bare length, and a size past what a byte holds.
CFontProperty unusualStyle()
{
    CFontProperty s = richFontStyle();
    s.property.rubyface = "";
    // A size stored in one byte would come back as 300 - 256 = 44.
    s.property.size = 300;
    return s;
}

// Both layouts must bring back a list of styles. The second style checks that reading the first
// stopped at its end; in the raw layout a wrong length would shift all that follows.
TEST(FontPropertyTest, RecordRoundTripsTaggedAndRaw)
{
    for (bool raw : {false, true}) {
        CSerializer writer;
        writer.setRaw(raw);
        std::deque<CFontProperty> stack{unusualStyle(), CFontProperty()};
        writer.write(stack, 5);
        CSerializer reader;
        reader.setRaw(raw);
        reader.beginReadCurrentLayout(writer.finish());
        std::deque<CFontProperty> back;
        reader.read(back, 5);
        // Stops here on a wrong count, since the elements are indexed below.
        ASSERT_EQ(back.size(), 2u) << raw;
        EXPECT_EQ(back[0], unusualStyle()) << raw;
        EXPECT_EQ(back[1], CFontProperty()) << raw;
    }
}

// One block has parameters and the other has none, so both a filled and an empty map must survive,
// along with each block's number.
TEST(FontPropertyTest, ScriptBlockListsTravelAsRecords)
{
    CSerializer writer;
    std::vector<CScriptBlock> blocks{CScriptBlock(CInternedText("print"), CParamMap("data", "abc"), 3),
                                     CScriptBlock(CInternedText("@"), 4)};
    writer.write(blocks, 2);
    CSerializer reader;
    reader.beginReadCurrentLayout(writer.finish());
    std::vector<CScriptBlock> back;
    reader.read(back, 2);
    EXPECT_EQ(back, blocks);
}

// Old records, written field by field under their tags with the encodings of their time.
struct OldField {
    // The field's number in the record; the bytes are already in the encoding that version used.
    uint32_t tag;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> i32(int32_t v)
{
    // A vector of its own, which outlives the temporary builder.
    auto data = CByteBuilder().i32(v).data();
    return data;
}

std::vector<uint8_t> u8(uint8_t v)
{
    // The braces make one element with the value v; parentheses would make v zero bytes.
    return {v};
}

// Lays the fields into a record and reads it over start, so a caller can preset values and see
// which ones the record replaces.
CFontProperty readOld(const std::vector<OldField>& fields, CFontProperty start = CFontProperty())
{
    CSerializer writer;
    // Something ahead of the record: two records starting at one offset would read as one.
    writer.write(uint32_t{0}, 1);
    // Tag 9 is the one the read below asks for. The fields go in as bytes, because writing a style
    // would use today's version and encodings.
    writer.beginWriteField(9, true);
    for (const auto& field : fields) {
        writer.beginWriteField(field.tag, false);
        writer.writeBytes(field.bytes.data(), static_cast<uint32_t>(field.bytes.size()));
    }
    writer.endWriteRecord();
    CSerializer reader;
    reader.beginReadCurrentLayout(writer.finish());
    reader.read(start, 9);
    return start;
}

// No field 35 is written, and a record without it counts as version zero: plain numbers and alphas
// are integers, scales are 16.16 and sizes are single bytes. 0x18000 is 98304, and 98304 / 65536
// is 1.5.
TEST(FontPropertyTest, VersionZeroRecordIsConverted)
{
    const CFontProperty s = readOld({
        {3, i32(10)},
        {5, i32(320)},
        {10, i32(51)},
        {11, i32(0x18000)}, // 1.5 in 16.16
        {17, i32(0x15555)}, // 1.333.. truncated to 1.33
        {16, i32(255)},
        {1, CByteBuilder().text("Face").data()},
        {20, u8(30)},
        {21, u8(10)},
        {33, i32(-2)},
        {29, i32(0x2E)}, // bold, the old shadow and outline bits
    });
    const auto& p = s.property;
    EXPECT_EQ(p.left, 10.0f);
    EXPECT_EQ(p.width, 320.0f);
    EXPECT_FLOAT_EQ(p.entirealpha, 0.2f);
    EXPECT_FLOAT_EQ(p.entirexscale, 1.5f);
    EXPECT_FLOAT_EQ(p.xscale, 1.33f);
    EXPECT_EQ(p.alpha, 1.0f);
    EXPECT_EQ(p.face, "Face");
    EXPECT_EQ(p.size, 30u);
    EXPECT_EQ(p.rubysize, 10u);
    EXPECT_EQ(p.kerning, -2.0f);
    // 0x2E is 0x28 plus 0x06; the 0x06 turns into widths of 1 for text and ruby alike.
    EXPECT_EQ(p.style, 0x28u) << "the old effect bits are cleared";
    EXPECT_EQ(p.shadow, 1u);
    EXPECT_EQ(p.rubyshadow, 1u);
    EXPECT_EQ(p.outline, 1u);
    EXPECT_EQ(p.rubyoutline, 1u);
    EXPECT_EQ(p.height, 480.0f) << "a field the record lacks keeps its value";
    // The default 1.0 is already in today's unit; divided by 65536 it would be almost zero.
    EXPECT_EQ(p.yscale, 1.0f) << "a scale the record lacks is not converted from nothing";
}

// Field 35 gives the version, 1. Scales are floats by then and need no conversion, but a size
// still takes one byte.
TEST(FontPropertyTest, VersionOneKeepsFloatsButSizesAreBytes)
{
    CFontProperty start;
    // Widths of 9 make it visible which ones the read clears.
    start.property.shadow = 9;
    start.property.rubyshadow = 9;
    const CFontProperty s = readOld(
        {
            {35, CByteBuilder().u32(1).data()},
            {3, CByteBuilder().f32(2.5f).data()},
            {11, CByteBuilder().f32(1.25f).data()},
            {20, u8(200)},
            {37, CByteBuilder().u32(5).data()}, // did not exist then: ignored
            {29, CByteBuilder().u32(0x10).data()},
        },
        start);
    EXPECT_EQ(s.property.left, 2.5f);
    EXPECT_EQ(s.property.entirexscale, 1.25f);
    EXPECT_EQ(s.property.size, 200u);
    EXPECT_EQ(s.property.shadow, 0u) << "reading the size clears the effect widths";
    EXPECT_EQ(s.property.rubyshadow, 9u) << "no ruby size read: its widths stay";
    EXPECT_EQ(s.property.style, 0x10u);
}

TEST(FontPropertyTest, CutOffRecordKeepsTheFieldsItCannotRead)
{
    // Raw: positional fields; the record ends inside the face's bytes.
    CByteBuilder b;
    // The version comes first, then the fields in their fixed order, so 7 lands in left and 10 in
    // height. No tag would reveal a value put in the wrong place.
    b.u32(2).f32(7).f32(8).f32(9).f32(10).f32(0.5f).f32(1).f32(2).u8(0).f32(1).f32(1).f32(0).i32(0).u8(1);
    // The face claims 20 bytes but only 3 follow. The fields after it, the size among them, are
    // never reached.
    b.f32(1).f32(1).f32(1).f32(0).u32(20).raw("abc");
    CSerializer reader;
    reader.setRaw(true);
    reader.beginReadCurrentLayout(b.memory());
    CFontProperty s;
    reader.read(s);
    EXPECT_EQ(s.property.left, 7.0f);
    EXPECT_EQ(s.property.height, 10.0f);
    EXPECT_EQ(s.property.face, DEFAULT_FACE) << "a cut-off string is not taken";
    EXPECT_EQ(s.property.size, 24u);
}

} // namespace
} // namespace quorvel
