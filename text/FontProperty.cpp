#include "text/FontProperty.h"

#include "core/Charset.h"
#include "core/Number.h"
#include "core/ParamMap.h"
#include "core/Serializer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// atof without the locale: C-locale spaces, an optional sign, then the longest decimal or
// hexadecimal floating-point text (inf and nan included); 0 when nothing is read.
double parseFloat(const std::string& value)
{
    const char* p = value.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char* end = value.c_str() + value.size();
    double result = 0;
    auto format = std::chars_format::general;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        format = std::chars_format::hex;
        p += 2;
    }
    if (p < end && (*p == '+' || *p == '-'))
        return 0; // from_chars would take a second sign
    if (std::from_chars(p, end, result, format).ec != std::errc())
        return 0;
    return negative ? -result : result;
}

int parseInt(const std::string& value)
{
    return parseSigned32(value.c_str(), 10);
}

// printf's "%.9g" of the value widened to double, without the locale.
std::string formatFloat(float value)
{
    char buffer[40];
    const double wide = value;
    if (std::isnan(wide))
        return std::signbit(wide) ? "-nan" : "nan";
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

struct NamedValue {
    const char* name;
    int value;
};

constexpr NamedValue LAYER_MODES[] = {{"normal", 0}, {"add", 1}, {"multiply", 2}, {"screen", 4}};
constexpr NamedValue ALIGNS[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"equalize", 3}};
constexpr NamedValue STYLE_BITS[] = {
    {"bold", CTextLayerProperty::STYLE_BOLD},
    {"italic", CTextLayerProperty::STYLE_ITALIC},
    {"underline", CTextLayerProperty::STYLE_UNDERLINE},
    {"strikeout", CTextLayerProperty::STYLE_STRIKEOUT},
};

template <size_t N>
const NamedValue* findByName(const NamedValue (&table)[N], const std::string& name)
{
    for (const auto& entry : table)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

template <size_t N>
const NamedValue* findByValue(const NamedValue (&table)[N], int value)
{
    for (const auto& entry : table)
        if (value == entry.value)
            return &entry;
    return nullptr;
}

// One field of the current record; false (target untouched) when its tag is absent or its bytes ran out.
template <class T>
bool readField(CSerializer& serializer, uint32_t tag, T& out)
{
    if (!serializer.isRaw() && serializer.beginReadField(tag, false))
        return false;
    return serializer.readValue(out);
}

// A string field is taken only whole: a cut-off one would read as NUL bytes.
void readText(CSerializer& serializer, uint32_t tag, std::string& out)
{
    if (!serializer.isRaw() && serializer.beginReadField(tag, false))
        return;
    std::string text;
    if (serializer.readString(text))
        out = std::move(text);
}

// Old records stored the size fields as single bytes.
bool readSizeByte(CSerializer& serializer, uint32_t tag, uint32_t& out)
{
    uint8_t byte;
    if (!readField(serializer, tag, byte))
        return false;
    out = byte;
    return true;
}

// Version 0 kept coordinates and spacing as whole numbers.
void readIntAsFloat(CSerializer& serializer, uint32_t tag, float& out, bool asInt)
{
    if (!asInt) {
        readField(serializer, tag, out);
        return;
    }
    int32_t value;
    if (readField(serializer, tag, value))
        out = static_cast<float>(value);
}

// Version 0 kept opacities as 0 to 255.
void readAlpha(CSerializer& serializer, uint32_t tag, float& out, bool asInt)
{
    if (!asInt) {
        readField(serializer, tag, out);
        return;
    }
    int32_t value;
    if (readField(serializer, tag, value))
        out = static_cast<float>(value) / 255.0f;
}

// Version 0 kept scales as 16.16 fixed point; they come back as whole hundredths.
void readScale(CSerializer& serializer, uint32_t tag, float& out, bool asFixed)
{
    if (!asFixed) {
        readField(serializer, tag, out);
        return;
    }
    int32_t value;
    if (!readField(serializer, tag, value))
        return;
    const int64_t whole = static_cast<int64_t>(value >> 16) * 100;
    const int64_t fraction = (static_cast<int64_t>(value & 0xFFFF) * 100) >> 16;
    out = static_cast<float>(whole + fraction) / 100.0f;
}

} // namespace

void CFontProperty::setFromTag(const CParamMap& params)
{
    CTextLayer::CProperty& p = property;
    auto text = [&](const char* key, std::string& out) {
        auto it = params.find(key);
        if (it == params.end())
            return false;
        out.assign(it->second);
        return true;
    };
    std::string value;
    auto asFloat = [&](const char* key, float& out, double divisor) {
        if (text(key, value))
            out = static_cast<float>(parseFloat(value) / divisor);
    };
    auto asUnsigned = [&](const char* key, uint32_t& out) {
        if (text(key, value))
            out = static_cast<uint32_t>(parseInt(value));
    };
    auto asColor = [&](const char* key, uint32_t& out) {
        if (text(key, value))
            out = parseUnsigned32(value.c_str(), 16);
    };
    auto asFlag = [&](const char* key, bool& out) {
        if (text(key, value))
            out = parseInt(value) != 0;
    };

    asFloat("left", p.left, 1);
    asFloat("top", p.top, 1);
    asFloat("width", p.width, 1);
    asFloat("height", p.height, 1);
    asFloat("entirealpha", p.entirealpha, 255);
    asFloat("entireanchorx", p.entireanchorx, 1);
    asFloat("entireanchory", p.entireanchory, 1);
    asFloat("entirerotate", p.entirerotate, 1);
    asFloat("alpha", p.alpha, 255);
    asFloat("rotate", p.rotate, 1);
    asUnsigned("size", p.size);
    asUnsigned("shadow", p.shadow);
    asUnsigned("outline", p.outline);
    asUnsigned("rubysize", p.rubysize);
    asUnsigned("rubyshadow", p.rubyshadow);
    asUnsigned("rubyoutline", p.rubyoutline);
    asFloat("spacetop", p.spacetop, 1);
    asFloat("spacemiddle", p.spacemiddle, 1);
    asFloat("spacebottom", p.spacebottom, 1);
    asFloat("kerning", p.kerning, 1);
    asFloat("rubykerning", p.rubykerning, 1);
    if (text("overflow", value))
        overflow = parseInt(value);
    asFloat("entirexscale", p.entirexscale, 100);
    asFloat("entireyscale", p.entireyscale, 100);
    asFloat("xscale", p.xscale, 100);
    asFloat("yscale", p.yscale, 100);
    asColor("color", p.color);
    asColor("shadowcolor", p.shadowcolor);
    asColor("outlinecolor", p.outlinecolor);
    text("face", p.face);
    text("rubyface", p.rubyface);
    asFlag("anchorcenter", p.anchorcenter);
    asFlag("visible", p.visible);
    asFlag("vertical", p.vertical);
    asFlag("hung", p.hung);
    if (text("layermode", value))
        if (const NamedValue* mode = findByName(LAYER_MODES, value))
            p.layermode = mode->value;
    if (text("align", value))
        if (const NamedValue* align = findByName(ALIGNS, value))
            p.align = align->value;

    // Last, so that an effect named in the list overrides explicit widths of the same tag.
    if (text("style", value)) {
        std::vector<std::string> items;
        splitStringPlain(value.c_str(), items, ",", currentCharset);
        p.style = 0;
        bool effect = false, shadow = false, outline = false;
        for (const std::string& item : items) {
            if (const NamedValue* bit = findByName(STYLE_BITS, item)) {
                p.style |= static_cast<uint32_t>(bit->value);
            } else if (item == "single" || item == "shadow" || item == "outline" || item == "outline_shadow") {
                effect = true;
                shadow = shadow || item == "shadow" || item == "outline_shadow";
                outline = outline || item == "outline" || item == "outline_shadow";
            }
        }
        if (effect) {
            p.shadow = p.rubyshadow = shadow ? 1 : 0;
            p.outline = p.rubyoutline = outline ? 1 : 0;
        }
    }
}

std::string CFontProperty::toString() const
{
    const CTextLayer::CProperty& p = property;
    std::string out = "font";
    auto pair = [&](const char* name, const std::string& value) {
        out += ',';
        out += name;
        out += ',';
        out += value;
    };
    // Products in single precision, as the fields are stored.
    auto number = [&](const char* name, float value, float factor) { pair(name, formatFloat(value * factor)); };
    auto whole = [&](const char* name, uint32_t value) { pair(name, std::to_string(value)); };
    auto color = [&](const char* name, uint32_t value) { pair(name, formatHex(value, true, true)); };
    auto flag = [&](const char* name, bool value) { pair(name, value ? "1" : "0"); };

    number("left", p.left, 1);
    number("top", p.top, 1);
    number("width", p.width, 1);
    number("height", p.height, 1);
    number("entirealpha", p.entirealpha, 255);
    number("entireanchorx", p.entireanchorx, 1);
    number("entireanchory", p.entireanchory, 1);
    number("entirerotate", p.entirerotate, 1);
    number("alpha", p.alpha, 255);
    number("rotate", p.rotate, 1);
    whole("size", p.size);
    whole("shadow", p.shadow);
    whole("outline", p.outline);
    whole("rubysize", p.rubysize);
    whole("rubyshadow", p.rubyshadow);
    whole("rubyoutline", p.rubyoutline);
    number("spacetop", p.spacetop, 1);
    number("spacemiddle", p.spacemiddle, 1);
    number("spacebottom", p.spacebottom, 1);
    number("kerning", p.kerning, 1);
    number("rubykerning", p.rubykerning, 1);
    pair("overflow", formatInt(overflow));
    number("entirexscale", p.entirexscale, 100);
    number("entireyscale", p.entireyscale, 100);
    number("xscale", p.xscale, 100);
    number("yscale", p.yscale, 100);
    color("color", p.color);
    color("shadowcolor", p.shadowcolor);
    color("outlinecolor", p.outlinecolor);
    pair("face", p.face);
    pair("rubyface", p.rubyface);
    flag("anchorcenter", p.anchorcenter);
    flag("visible", p.visible);
    flag("vertical", p.vertical);
    flag("hung", p.hung);
    if (const NamedValue* mode = findByValue(LAYER_MODES, p.layermode))
        pair("layermode", mode->name);
    if (const NamedValue* align = findByValue(ALIGNS, p.align))
        pair("align", align->name);
    std::string styles;
    for (const auto& bit : STYLE_BITS) {
        if (!(p.style & static_cast<uint32_t>(bit.value)))
            continue;
        if (!styles.empty())
            styles += "\\,";
        styles += bit.name;
    }
    pair("style", styles);
    return out;
}

void CFontProperty::serialize(CSerializer& s) const
{
    const CTextLayer::CProperty& p = property;
    s.write(RECORD_VERSION, 35);
    s.write(p.left, 3);
    s.write(p.top, 4);
    s.write(p.width, 5);
    s.write(p.height, 6);
    s.write(p.entirealpha, 10);
    s.write(p.entireanchorx, 7);
    s.write(p.entireanchory, 8);
    s.write(p.anchorcenter, 9);
    s.write(p.entirexscale, 11);
    s.write(p.entireyscale, 12);
    s.write(p.entirerotate, 13);
    s.write(static_cast<int32_t>(p.layermode), 14);
    s.write(p.visible, 15);
    s.write(p.alpha, 16);
    s.write(p.xscale, 17);
    s.write(p.yscale, 18);
    s.write(p.rotate, 19);
    s.write(p.face, 1);
    s.write(p.rubyface, 2);
    s.write(p.size, 20);
    s.write(p.shadow, 37);
    s.write(p.outline, 38);
    s.write(p.rubysize, 21);
    s.write(p.rubyshadow, 39);
    s.write(p.rubyoutline, 40);
    s.write(p.spacetop, 22);
    s.write(p.spacemiddle, 23);
    s.write(p.spacebottom, 24);
    s.write(p.kerning, 33);
    s.write(p.rubykerning, 34);
    s.write(p.color, 25);
    s.write(p.shadowcolor, 26);
    s.write(p.outlinecolor, 27);
    s.write(static_cast<int32_t>(p.align), 28);
    s.write(p.style, 29);
    s.write(p.vertical, 30);
    s.write(p.hung, 31);
    s.write(static_cast<int32_t>(overflow), 36);
}

void CFontProperty::deserialize(CSerializer& s)
{
    CTextLayer::CProperty& p = property;
    uint32_t version = 0;
    readField(s, 35, version);
    const bool v0 = version == 0;
    const bool oldSizes = version < 2;

    readIntAsFloat(s, 3, p.left, v0);
    readIntAsFloat(s, 4, p.top, v0);
    readIntAsFloat(s, 5, p.width, v0);
    readIntAsFloat(s, 6, p.height, v0);
    readAlpha(s, 10, p.entirealpha, v0);
    readIntAsFloat(s, 7, p.entireanchorx, v0);
    readIntAsFloat(s, 8, p.entireanchory, v0);
    readField(s, 9, p.anchorcenter);
    readScale(s, 11, p.entirexscale, v0);
    readScale(s, 12, p.entireyscale, v0);
    readIntAsFloat(s, 13, p.entirerotate, v0);
    int32_t number;
    if (readField(s, 14, number))
        p.layermode = number;
    readField(s, 15, p.visible);
    readAlpha(s, 16, p.alpha, v0);
    readScale(s, 17, p.xscale, v0);
    readScale(s, 18, p.yscale, v0);
    readIntAsFloat(s, 19, p.rotate, v0);
    readText(s, 1, p.face);
    readText(s, 2, p.rubyface);
    if (oldSizes) {
        // Effect widths did not exist yet; the style bits below carried them.
        if (readSizeByte(s, 20, p.size))
            p.shadow = p.outline = 0;
        if (readSizeByte(s, 21, p.rubysize))
            p.rubyshadow = p.rubyoutline = 0;
    } else {
        readField(s, 20, p.size);
        readField(s, 37, p.shadow);
        readField(s, 38, p.outline);
        readField(s, 21, p.rubysize);
        readField(s, 39, p.rubyshadow);
        readField(s, 40, p.rubyoutline);
    }
    readIntAsFloat(s, 22, p.spacetop, v0);
    readIntAsFloat(s, 23, p.spacemiddle, v0);
    readIntAsFloat(s, 24, p.spacebottom, v0);
    readIntAsFloat(s, 33, p.kerning, v0);
    readIntAsFloat(s, 34, p.rubykerning, v0);
    readField(s, 25, p.color);
    readField(s, 26, p.shadowcolor);
    readField(s, 27, p.outlinecolor);
    if (readField(s, 28, number))
        p.align = number;
    uint32_t style;
    if (readField(s, 29, style)) {
        if (oldSizes) {
            if (style & 2)
                p.shadow = p.rubyshadow = 1;
            if (style & 4)
                p.outline = p.rubyoutline = 1;
            style &= ~uint32_t{7};
        }
        p.style = style;
    }
    readField(s, 30, p.vertical);
    readField(s, 31, p.hung);
    if (readField(s, 36, number))
        overflow = number;
}

} // namespace quorvel
