// The fields of a font style. A style with every field set must save byte for byte as the fixtures
// in data/ (written by an earlier build), load back from them, read from a tag naming every field
// and print as the line scripts read: a field moved, dropped, renamed or renumbered fails here.
#include "text/FontProperty.h"

#include "core/Memory.h"
#include "core/ParamMap.h"
#include "core/Serializer.h"
#include "tests/text/RichFontStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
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

// Reads into style, so that what the record lacks keeps the style's values.
void loadStyle(const Bytes& body, bool raw, CFontProperty& style)
{
    CSerializer reader;
    reader.setRaw(raw);
    reader.beginReadCurrentLayout(std::make_shared<CMemory>(body.data(), static_cast<uint32_t>(body.size())));
    uint32_t marker = 0;
    reader.read(marker, 1);
    EXPECT_EQ(marker, 0x51u);
    reader.read(style, 2);
}

TEST(FontPropertyFields, ARichStyleSavesByteForByteAsTheFixture)
{
    for (const FontLayout& layout : fontLayouts) {
        const Bytes body = saveStyle(richFontStyle(), layout.raw);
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
        CFontProperty style;
        loadStyle(fixture, layout.raw, style);
        EXPECT_EQ(style.property, richFontStyle().property) << layout.fixture;
        EXPECT_EQ(style.overflow, richFontStyle().overflow) << layout.fixture;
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
    EXPECT_EQ(style.property, richFontStyle().property);
    EXPECT_EQ(style.overflow, richFontStyle().overflow);
    // Scripts read this line (the var tag's font stack); its order and forms are kept.
    EXPECT_EQ(richFontStyle().toString(),
              "font,left,1.25,top,-2,width,300,height,200,entirealpha,127.5,entireanchorx,3,entireanchory,4,"
              "entirerotate,45,alpha,191.25,rotate,-90,size,30,shadow,2,outline,3,rubysize,12,rubyshadow,4,"
              "rubyoutline,5,spacetop,1,spacemiddle,2,spacebottom,3.5,kerning,-1,rubykerning,0.5,overflow,7,"
              "entirexscale,150,entireyscale,25,xscale,200,yscale,300,color,0x123456,shadowcolor,0x654321,"
              "outlinecolor,0xABCDEF,face,MyFont,rubyface,RubyFace,anchorcenter,0,visible,0,vertical,1,hung,0,"
              "layermode,screen,align,center,style,bold\\,italic\\,underline\\,strikeout");
}

// ---- The field list, round trip ----

// Values made from a number, one per kind of member, so that every field gets one of its own.
void stampFontField(bool& member, int k) { member = k % 2 != 0; }
void stampFontField(std::string& member, int k) { member = "s" + std::to_string(k); }
void stampFontField(float& member, int k) { member = static_cast<float>(k) + 0.25f; }
template <class T>
void stampFontField(T& member, int k) { member = static_cast<T>(k); }

std::string heldFontField(const std::string& member) { return "'" + member + "'"; }
std::string heldFontField(bool member) { return member ? "true" : "false"; }
template <class T>
std::string heldFontField(T member)
{
    char text[40];
    return std::string(text, std::to_chars(text, text + sizeof text, member).ptr);
}

// Walks the style's field list. With a round, each field first gets a value made from its number
// and the round; either way what each field holds is noted by its number.
class CFontFieldWalk {
public:
    explicit CFontFieldWalk(int round = 0) : round(round) { }

    void version(uint32_t field) { fields.push_back(field); }
    template <class T>
    void position(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T>
    void opacity(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T>
    void scale(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T, class... Cleared>
    void size(uint32_t field, const char* name, int place, T& member, Cleared&...)
    {
        visit(field, name, place, member);
    }
    template <class T>
    void effectWidth(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T>
    void color(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T>
    void face(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T>
    void flag(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }
    template <class T, class Names>
    void named(uint32_t field, const char* name, int place, T& member, const Names&)
    {
        visit(field, name, place, member);
    }
    template <class T, class... Effects>
    void style(uint32_t field, const char* name, int place, T& member, Effects&...)
    {
        visit(field, name, place, member);
    }
    template <class T>
    void whole(uint32_t field, const char* name, int place, T& member) { visit(field, name, place, member); }

    std::vector<uint32_t> fields;
    std::vector<std::string> names;
    std::vector<int> places;
    std::map<uint32_t, std::string> holds;

private:
    template <class T>
    void visit(uint32_t field, const char* name, int place, T& member)
    {
        if constexpr (!std::is_const_v<T>)
            if (round != 0)
                stampFontField(member, static_cast<int>(field) * 10 + round);
        fields.push_back(field);
        names.push_back(name);
        places.push_back(place);
        holds[field] = heldFontField(member);
    }

    int round;
};

template <class T>
size_t distinct(const std::vector<T>& list)
{
    return std::set<T>(list.begin(), list.end()).size();
}

TEST(FontPropertyFields, EveryFieldOfTheListSurvivesAWriteAndARead)
{
    for (bool raw : {false, true}) {
        CFontProperty style;
        CFontFieldWalk saved(1);
        CFontProperty::visitFields(style, saved);
        // A number, name or place given twice would hand two fields one value in a tagged record, a
        // tag or the line.
        EXPECT_EQ(distinct(saved.fields), saved.fields.size());
        EXPECT_EQ(distinct(saved.names), saved.names.size());
        EXPECT_EQ(distinct(saved.places), saved.places.size());
        const Bytes body = saveStyle(style, raw);

        // Other values everywhere, so that a field the reader leaves alone shows.
        CFontFieldWalk other(2);
        CFontProperty::visitFields(style, other);
        loadStyle(body, raw, style);
        CFontFieldWalk restored;
        CFontProperty::visitFields(style, restored);
        ASSERT_EQ(restored.fields, saved.fields);
        for (const auto& [field, held] : saved.holds) {
            ASSERT_NE(other.holds[field], held) << "field " << field << " took no value of its own";
            EXPECT_EQ(restored.holds[field], held) << (raw ? "raw" : "tagged") << ": field " << field;
        }
    }
}

TEST(FontPropertyFields, TheRichStyleSetsEveryFieldOfTheList)
{
    const CFontProperty rich = richFontStyle();
    CFontFieldWalk richFields;
    CFontProperty::visitFields(rich, richFields);
    const CFontProperty plain;
    CFontFieldWalk defaults;
    CFontProperty::visitFields(plain, defaults);
    for (const auto& [field, held] : richFields.holds)
        EXPECT_NE(defaults.holds[field], held) << "the fixtures leave field " << field << " at its default";
}

} // namespace
} // namespace quorvel
