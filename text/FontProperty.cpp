#include "text/FontProperty.h"

#include "core/Charset.h"
#include "core/Number.h"
#include "core/ParamMap.h"
#include "core/Serializer.h"

#include <charconv>
#include <cmath>
#include <map>
#include <span>
#include <vector>

namespace quorvel {

namespace {

// atof without the locale: C-locale spaces, an optional sign, then the longest decimal or
// hexadecimal floating-point text (inf and nan included); 0 when nothing is read.
double parseStyleFloat(const std::string& value)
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

int parseStyleInt(const std::string& value)
{
    return parseSigned32(value.c_str(), 10);
}

// printf's "%.9g" of the value widened to double, without the locale.
std::string formatStyleFloat(float value)
{
    char buffer[40];
    const double wide = value;
    if (std::isnan(wide))
        return std::signbit(wide) ? "-nan" : "nan";
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

using FontStyleNames = std::span<const CFontProperty::CNamedValue>;

const CFontProperty::CNamedValue* findStyleName(FontStyleNames names, const std::string& name)
{
    for (const auto& entry : names)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

const CFontProperty::CNamedValue* findStyleValue(FontStyleNames names, int value)
{
    for (const auto& entry : names)
        if (value == entry.value)
            return &entry;
    return nullptr;
}

constexpr CFontProperty::CNamedValue FONT_STYLE_BITS[] = {
    {"bold", CTextLayerProperty::STYLE_BOLD},
    {"italic", CTextLayerProperty::STYLE_ITALIC},
    {"underline", CTextLayerProperty::STYLE_UNDERLINE},
    {"strikeout", CTextLayerProperty::STYLE_STRIKEOUT},
};

// What each kind of the field list means in a tag: the attribute's text converted, when the tag
// names it; the other fields keep their values.
class CFontTagReader {
public:
    explicit CFontTagReader(const CParamMap& params) : params(params) { }

    void version(uint32_t) { }
    // A number, as atof reads it.
    void position(uint32_t, const char* name, int, float& member) { number(name, member, 1); }
    // An opacity, 0 to 255.
    void opacity(uint32_t, const char* name, int, float& member) { number(name, member, 255); }
    // A scale in percent.
    void scale(uint32_t, const char* name, int, float& member) { number(name, member, 100); }
    // A whole number as atoi reads it, taken modulo 2^32.
    void size(uint32_t, const char* name, int, uint32_t& member, uint32_t&, uint32_t&) { unsigned32(name, member); }
    void effectWidth(uint32_t, const char* name, int, uint32_t& member) { unsigned32(name, member); }
    // Hexadecimal, "0x" or not.
    void color(uint32_t, const char* name, int, uint32_t& member)
    {
        if (find(name))
            member = parseUnsigned32(value.c_str(), 16);
    }
    void face(uint32_t, const char* name, int, std::string& member)
    {
        if (find(name))
            member = value;
    }
    // Any non-zero whole number is on.
    void flag(uint32_t, const char* name, int, bool& member)
    {
        if (find(name))
            member = parseStyleInt(value) != 0;
    }
    // One of the names; another changes nothing.
    void named(uint32_t, const char* name, int, int& member, FontStyleNames names)
    {
        if (find(name))
            if (const CFontProperty::CNamedValue* entry = findStyleName(names, value))
                member = entry->value;
    }
    // A comma list of style bits and at most one effect; an effect sets all four widths, to 1 where
    // it names them and to 0 elsewhere; a list without one keeps them.
    void style(uint32_t, const char* name, int, uint32_t& member, uint32_t& shadow, uint32_t& outline,
               uint32_t& rubyshadow, uint32_t& rubyoutline)
    {
        if (!find(name))
            return;
        std::vector<std::string> items;
        splitStringPlain(value.c_str(), items, ",", currentCharset);
        member = 0;
        bool effect = false, hasShadow = false, hasOutline = false;
        for (const std::string& item : items) {
            if (const CFontProperty::CNamedValue* bit = findStyleName(FONT_STYLE_BITS, item)) {
                member |= static_cast<uint32_t>(bit->value);
            } else if (item == "single" || item == "shadow" || item == "outline" || item == "outline_shadow") {
                effect = true;
                hasShadow = hasShadow || item == "shadow" || item == "outline_shadow";
                hasOutline = hasOutline || item == "outline" || item == "outline_shadow";
            }
        }
        if (effect) {
            shadow = rubyshadow = hasShadow ? 1 : 0;
            outline = rubyoutline = hasOutline ? 1 : 0;
        }
    }
    void whole(uint32_t, const char* name, int, int& member)
    {
        if (find(name))
            member = parseStyleInt(value);
    }

private:
    bool find(const char* name)
    {
        auto it = params.find(name);
        if (it == params.end())
            return false;
        value.assign(it->second);
        return true;
    }
    void number(const char* name, float& member, double divisor)
    {
        if (find(name))
            member = static_cast<float>(parseStyleFloat(value) / divisor);
    }
    void unsigned32(const char* name, uint32_t& member)
    {
        if (find(name))
            member = static_cast<uint32_t>(parseStyleInt(value));
    }

    const CParamMap& params;
    std::string value;
};

// The same kinds in the script line: each field a ",name,value" pair at its place.
class CFontLineWriter {
public:
    void version(uint32_t) { }
    void position(uint32_t, const char* name, int place, float member) { number(name, place, member, 1); }
    void opacity(uint32_t, const char* name, int place, float member) { number(name, place, member, 255); }
    void scale(uint32_t, const char* name, int place, float member) { number(name, place, member, 100); }
    void size(uint32_t, const char* name, int place, uint32_t member, uint32_t, uint32_t)
    {
        pair(name, place, std::to_string(member));
    }
    void effectWidth(uint32_t, const char* name, int place, uint32_t member)
    {
        pair(name, place, std::to_string(member));
    }
    void color(uint32_t, const char* name, int place, uint32_t member)
    {
        pair(name, place, formatHex(member, true, true));
    }
    void face(uint32_t, const char* name, int place, const std::string& member) { pair(name, place, member); }
    void flag(uint32_t, const char* name, int place, bool member) { pair(name, place, member ? "1" : "0"); }
    // A value without a name is left out of the line.
    void named(uint32_t, const char* name, int place, int member, FontStyleNames names)
    {
        if (const CFontProperty::CNamedValue* entry = findStyleValue(names, member))
            pair(name, place, entry->name);
    }
    // The style bits' names, each comma escaped, so that the list reads as one value.
    void style(uint32_t, const char* name, int place, uint32_t member, uint32_t, uint32_t, uint32_t, uint32_t)
    {
        std::string styles;
        for (const auto& bit : FONT_STYLE_BITS) {
            if (!(member & static_cast<uint32_t>(bit.value)))
                continue;
            if (!styles.empty())
                styles += "\\,";
            styles += bit.name;
        }
        pair(name, place, styles);
    }
    void whole(uint32_t, const char* name, int place, int member) { pair(name, place, formatInt(member)); }

    std::string line() const
    {
        std::string out = "font";
        for (const auto& [place, text] : pairs)
            out += text;
        return out;
    }

private:
    // Products in single precision, as the fields are stored.
    void number(const char* name, int place, float member, float factor)
    {
        pair(name, place, formatStyleFloat(member * factor));
    }
    void pair(const char* name, int place, const std::string& value)
    {
        pairs[place] = std::string(",") + name + "," + value;
    }

    std::map<int, std::string> pairs;
};

// The same kinds in the record, each under its field number.
class CFontRecordWriter {
public:
    explicit CFontRecordWriter(CSerializer& archive) : archive(archive) { }

    void version(uint32_t field) { archive.write(CFontProperty::RECORD_VERSION, field); }
    void position(uint32_t field, const char*, int, float member) { archive.write(member, field); }
    void opacity(uint32_t field, const char*, int, float member) { archive.write(member, field); }
    void scale(uint32_t field, const char*, int, float member) { archive.write(member, field); }
    void size(uint32_t field, const char*, int, uint32_t member, uint32_t, uint32_t) { archive.write(member, field); }
    void effectWidth(uint32_t field, const char*, int, uint32_t member) { archive.write(member, field); }
    void color(uint32_t field, const char*, int, uint32_t member) { archive.write(member, field); }
    void face(uint32_t field, const char*, int, const std::string& member) { archive.write(member, field); }
    void flag(uint32_t field, const char*, int, bool member) { archive.write(member, field); }
    // Stored as 4 bytes, whatever the size of an int.
    void named(uint32_t field, const char*, int, int member, FontStyleNames)
    {
        archive.write(static_cast<int32_t>(member), field);
    }
    void style(uint32_t field, const char*, int, uint32_t member, uint32_t, uint32_t, uint32_t, uint32_t)
    {
        archive.write(member, field);
    }
    void whole(uint32_t field, const char*, int, int member) { archive.write(static_cast<int32_t>(member), field); }

private:
    CSerializer& archive;
};

// The same kinds read, records of older versions converted: a field the record lacks, or whose
// bytes ran out, keeps its value.
class CFontRecordReader {
public:
    explicit CFontRecordReader(CSerializer& archive) : archive(archive) { }

    // Absent in version 0 records.
    void version(uint32_t field)
    {
        uint32_t stored = 0;
        readField(field, stored);
        wholeNumbers = stored == 0;
        byteSizes = stored < 2;
    }
    // Version 0 kept coordinates and spacing as whole numbers.
    void position(uint32_t field, const char*, int, float& member)
    {
        readNumber(field, member, [](int32_t stored) { return static_cast<float>(stored); });
    }
    // Version 0 kept opacities as 0 to 255.
    void opacity(uint32_t field, const char*, int, float& member)
    {
        readNumber(field, member, [](int32_t stored) { return static_cast<float>(stored) / 255.0f; });
    }
    // Version 0 kept scales as 16.16 fixed point; they come back as whole hundredths.
    void scale(uint32_t field, const char*, int, float& member)
    {
        readNumber(field, member, [](int32_t stored) {
            const int64_t whole = static_cast<int64_t>(stored >> 16) * 100;
            const int64_t fraction = (static_cast<int64_t>(stored & 0xFFFF) * 100) >> 16;
            return static_cast<float>(whole + fraction) / 100.0f;
        });
    }
    // Before version 2 a size was one byte, and the effect widths did not exist: the style bits
    // carried them, so a size read clears them.
    void size(uint32_t field, const char*, int, uint32_t& member, uint32_t& shadow, uint32_t& outline)
    {
        if (!byteSizes) {
            readField(field, member);
            return;
        }
        uint8_t stored;
        if (!readField(field, stored))
            return;
        member = stored;
        shadow = outline = 0;
    }
    void effectWidth(uint32_t field, const char*, int, uint32_t& member)
    {
        if (!byteSizes)
            readField(field, member);
    }
    void color(uint32_t field, const char*, int, uint32_t& member) { readField(field, member); }
    // Taken only whole: a cut-off text would read as NUL bytes.
    void face(uint32_t field, const char*, int, std::string& member)
    {
        if (!archive.isRaw() && archive.beginReadField(field, false))
            return;
        std::string stored;
        if (archive.readString(stored))
            member = std::move(stored);
    }
    void flag(uint32_t field, const char*, int, bool& member) { readField(field, member); }
    void named(uint32_t field, const char*, int, int& member, FontStyleNames) { readInt32(field, member); }
    // Before version 2, bit 2 was the shadow and bit 4 the outline of text and ruby alike.
    void style(uint32_t field, const char*, int, uint32_t& member, uint32_t& shadow, uint32_t& outline,
               uint32_t& rubyshadow, uint32_t& rubyoutline)
    {
        uint32_t stored;
        if (!readField(field, stored))
            return;
        if (byteSizes) {
            if (stored & 2)
                shadow = rubyshadow = 1;
            if (stored & 4)
                outline = rubyoutline = 1;
            stored &= ~uint32_t{7};
        }
        member = stored;
    }
    void whole(uint32_t field, const char*, int, int& member) { readInt32(field, member); }

private:
    // One field of the current record; false (target untouched) when its tag is absent or its bytes ran out.
    template <class T>
    bool readField(uint32_t field, T& out)
    {
        if (!archive.isRaw() && archive.beginReadField(field, false))
            return false;
        return archive.readValue(out);
    }
    // A float, or in a version 0 record the whole number that fromWhole turns into one.
    template <class FromWhole>
    void readNumber(uint32_t field, float& member, FromWhole fromWhole)
    {
        if (!wholeNumbers) {
            readField(field, member);
            return;
        }
        int32_t stored;
        if (readField(field, stored))
            member = fromWhole(stored);
    }
    void readInt32(uint32_t field, int& member)
    {
        int32_t stored;
        if (readField(field, stored))
            member = stored;
    }

    CSerializer& archive;
    bool wholeNumbers = false;
    bool byteSizes = false;
};

} // namespace

void CFontProperty::setFromTag(const CParamMap& params)
{
    CFontTagReader io(params);
    visitFields(*this, io);
}

std::string CFontProperty::toString() const
{
    CFontLineWriter io;
    visitFields(*this, io);
    return io.line();
}

void CFontProperty::serialize(CSerializer& s) const
{
    CFontRecordWriter io(s);
    visitFields(*this, io);
}

void CFontProperty::deserialize(CSerializer& s)
{
    CFontRecordReader io(s);
    visitFields(*this, io);
}

} // namespace quorvel
