// The fields of a font style. A style with every field set must save byte for byte as the fixtures
// in data/ (written by an earlier build), load back from them, read from a tag naming every field
// and print as the line scripts read: a field moved, dropped, renamed or renumbered fails here.
#include "text/FontProperty.h"

#include "core/Memory.h"
#include "core/ParamMap.h"
#include "core/Serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Bytes = std::vector<unsigned char>;

std::filesystem::path fontFixturePath(const char* name)
{
    return std::filesystem::path(QUORVEL_TEXT_TEST_DATA) / name;
}

Bytes readFontFixture(const char* name)
{
    std::ifstream in(fontFixturePath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every field away from its default, with values that print and convert exactly.
CFontProperty richStyle()
{
    CFontProperty s;
    auto& p = s.property;
    p.left = 1.25f;
    p.top = -2;
    p.width = 300;
    p.height = 200;
    p.entireanchorx = 3;
    p.entireanchory = 4;
    p.anchorcenter = false;
    p.entirealpha = 0.5f;
    p.entirexscale = 1.5f;
    p.entireyscale = 0.25f;
    p.entirerotate = 45;
    p.layermode = 4;
    p.visible = false;
    p.alpha = 0.75f;
    p.xscale = 2;
    p.yscale = 3;
    p.rotate = -90;
    p.face = "MyFont";
    p.rubyface = "RubyFace";
    p.size = 30;
    p.shadow = 2;
    p.outline = 3;
    p.rubysize = 12;
    p.rubyshadow = 4;
    p.rubyoutline = 5;
    p.spacetop = 1;
    p.spacemiddle = 2;
    p.spacebottom = 3.5f;
    p.kerning = -1;
    p.rubykerning = 0.5f;
    p.color = 0x123456;
    p.shadowcolor = 0x654321;
    p.outlinecolor = 0xABCDEF;
    p.align = 1;
    p.style = 0x78;
    p.vertical = true;
    p.hung = false;
    s.overflow = 7;
    return s;
}

struct FontLayout {
    bool raw;
    const char* fixture;
};
const FontLayout fontLayouts[] = {{false, "rich_font.body"}, {true, "rich_font_raw.body"}};

// The style as it sits in a save: a record field after another field.
Bytes saveStyle(const CFontProperty& style, bool raw)
{
    CSerializer writer;
    writer.setRaw(raw);
    writer.write(uint32_t{0x51}, 1);
    writer.write(style, 2);
    std::shared_ptr<CMemory> body = writer.finish();
    return Bytes(body->getData(), body->getData() + body->getSize());
}

CFontProperty loadStyle(const Bytes& body, bool raw)
{
    CSerializer reader;
    reader.setRaw(raw);
    reader.beginReadCurrentLayout(std::make_shared<CMemory>(body.data(), static_cast<uint32_t>(body.size())));
    uint32_t marker = 0;
    reader.read(marker, 1);
    EXPECT_EQ(marker, 0x51u);
    CFontProperty style;
    reader.read(style, 2);
    return style;
}

TEST(FontPropertyFields, ARichStyleSavesByteForByteAsTheFixture)
{
    for (const FontLayout& layout : fontLayouts) {
        const Bytes body = saveStyle(richStyle(), layout.raw);
        // After a deliberate change of the format, this remakes the fixtures from today's code.
        if (std::getenv("QUORVEL_REMAKE_FONT_FIXTURES")) {
            std::ofstream(fontFixturePath(layout.fixture), std::ios::binary)
                .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
            continue;
        }
        const Bytes fixture = readFontFixture(layout.fixture);
        ASSERT_FALSE(fixture.empty()) << fontFixturePath(layout.fixture);
        EXPECT_EQ(body.size(), fixture.size()) << layout.fixture;
        auto [mine, theirs] = std::mismatch(body.begin(), body.end(), fixture.begin(), fixture.end());
        EXPECT_TRUE(mine == body.end() && theirs == fixture.end())
            << layout.fixture << " differs from offset " << (mine - body.begin());
    }
}

TEST(FontPropertyFields, TheFixtureLoadsBackIntoTheRichStyle)
{
    for (const FontLayout& layout : fontLayouts) {
        const Bytes fixture = readFontFixture(layout.fixture);
        ASSERT_FALSE(fixture.empty()) << fontFixturePath(layout.fixture);
        const CFontProperty style = loadStyle(fixture, layout.raw);
        EXPECT_EQ(style.property, richStyle().property) << layout.fixture;
        EXPECT_EQ(style.overflow, richStyle().overflow) << layout.fixture;
    }
}

TEST(FontPropertyFields, ATagNamingEveryFieldMakesTheRichStyleThatPrintsAsTodaysLine)
{
    const CParamMap tag{
        {"left", "1.25"}, {"top", "-2"}, {"width", "300"}, {"height", "200"}, {"entireanchorx", "3"},
        {"entireanchory", "4"}, {"anchorcenter", "0"}, {"entirealpha", "127.5"}, {"entirexscale", "150"},
        {"entireyscale", "25"}, {"entirerotate", "45"}, {"layermode", "screen"}, {"visible", "0"},
        {"alpha", "191.25"}, {"xscale", "200"}, {"yscale", "300"}, {"rotate", "-90"}, {"face", "MyFont"},
        {"rubyface", "RubyFace"}, {"size", "30"}, {"shadow", "2"}, {"outline", "3"}, {"rubysize", "12"},
        {"rubyshadow", "4"}, {"rubyoutline", "5"}, {"spacetop", "1"}, {"spacemiddle", "2"}, {"spacebottom", "3.5"},
        {"kerning", "-1"}, {"rubykerning", "0.5"}, {"color", "123456"}, {"shadowcolor", "654321"},
        {"outlinecolor", "abcdef"}, {"align", "center"}, {"style", "bold,italic,underline,strikeout"},
        {"vertical", "1"}, {"hung", "0"}, {"overflow", "7"},
    };
    CFontProperty style;
    style.setFromTag(tag);
    EXPECT_EQ(style.property, richStyle().property);
    EXPECT_EQ(style.overflow, richStyle().overflow);
    // Scripts read this line (the var tag's font stack); its order and forms are kept.
    EXPECT_EQ(richStyle().toString(),
              "font,left,1.25,top,-2,width,300,height,200,entirealpha,127.5,entireanchorx,3,entireanchory,4,"
              "entirerotate,45,alpha,191.25,rotate,-90,size,30,shadow,2,outline,3,rubysize,12,rubyshadow,4,"
              "rubyoutline,5,spacetop,1,spacemiddle,2,spacebottom,3.5,kerning,-1,rubykerning,0.5,overflow,7,"
              "entirexscale,150,entireyscale,25,xscale,200,yscale,300,color,0x123456,shadowcolor,0x654321,"
              "outlinecolor,0xABCDEF,face,MyFont,rubyface,RubyFace,anchorcenter,0,visible,0,vertical,1,hung,0,"
              "layermode,screen,align,center,style,bold\\,italic\\,underline\\,strikeout");
}

} // namespace
} // namespace quorvel
