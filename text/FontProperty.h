// The text style set of the font tags: a message layer's style record plus what the print tag does
// on overflow. Filled from tag parameters, printed as one line for scripts, and kept in saves and
// backlog pages as one archive record.
#pragma once

#include "core/Serializable.h"
#include "text/TextLayer.h"

#include <string>

namespace quorvel {

class CParamMap;

class CFontProperty : public ISerializable {
public:
    // Version written by serialize; older records are converted when read.
    static constexpr uint32_t RECORD_VERSION = 2;

    // A field whose tag attribute and line give a name in place of the number.
    struct CNamedValue {
        const char* name;
        int value;
    };
    static constexpr CNamedValue LAYER_MODE_NAMES[] = {{"normal", 0}, {"add", 1}, {"multiply", 2}, {"screen", 4}};
    static constexpr CNamedValue ALIGN_NAMES[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"equalize", 3}};

    CTextLayer::CProperty property;
    // 0: an overflowing page waits for a click and continues on the next page; else the rest is dropped.
    int overflow = 0;

    CFontProperty() = default;
    CFontProperty(const CFontProperty&) = default;
    CFontProperty(CFontProperty&&) = default;
    CFontProperty& operator=(const CFontProperty&) = default;
    CFontProperty& operator=(CFontProperty&&) = default;
    ~CFontProperty() override = default;

    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    // Changes the fields named by the tag's parameters; the others keep their values.
    void setFromTag(const CParamMap& params);
    // "font" and one ",name,value" pair per field, the form scripts read styles in.
    std::string toString() const;

    bool operator==(const CFontProperty& other) const
    {
        return property == other.property && overflow == other.overflow;
    }

    // The style's fields in their order in the record, each with its field number, its tag
    // attribute, its place in the script line and its kind: the one list that setFromTag, toString,
    // serialize and deserialize walk, so that none of them can gain, lose, rename or renumber a field
    // alone. io has a member per kind (FontProperty.cpp says what each means in a tag, the line and
    // the record). Positional records are read by place: a field moved in the list breaks them.
    // Self is CFontProperty, const for the walks that only read it.
    template <class Self, class Io>
    static void visitFields(Self& self, Io& io);
};

template <class Self, class Io>
void CFontProperty::visitFields(Self& self, Io& io)
{
    auto& p = self.property;
    // First, so that the reader knows which old encodings the fields below use.
    io.version(35);
    io.position(3, "left", 0, p.left);
    io.position(4, "top", 1, p.top);
    io.position(5, "width", 2, p.width);
    io.position(6, "height", 3, p.height);
    io.opacity(10, "entirealpha", 4, p.entirealpha);
    io.position(7, "entireanchorx", 5, p.entireanchorx);
    io.position(8, "entireanchory", 6, p.entireanchory);
    io.flag(9, "anchorcenter", 31, p.anchorcenter);
    io.scale(11, "entirexscale", 22, p.entirexscale);
    io.scale(12, "entireyscale", 23, p.entireyscale);
    io.position(13, "entirerotate", 7, p.entirerotate);
    io.named(14, "layermode", 35, p.layermode, LAYER_MODE_NAMES);
    io.flag(15, "visible", 32, p.visible);
    io.opacity(16, "alpha", 8, p.alpha);
    io.scale(17, "xscale", 24, p.xscale);
    io.scale(18, "yscale", 25, p.yscale);
    io.position(19, "rotate", 9, p.rotate);
    io.face(1, "face", 29, p.face);
    io.face(2, "rubyface", 30, p.rubyface);
    io.size(20, "size", 10, p.size, p.shadow, p.outline);
    io.effectWidth(37, "shadow", 11, p.shadow);
    io.effectWidth(38, "outline", 12, p.outline);
    io.size(21, "rubysize", 13, p.rubysize, p.rubyshadow, p.rubyoutline);
    io.effectWidth(39, "rubyshadow", 14, p.rubyshadow);
    io.effectWidth(40, "rubyoutline", 15, p.rubyoutline);
    io.position(22, "spacetop", 16, p.spacetop);
    io.position(23, "spacemiddle", 17, p.spacemiddle);
    io.position(24, "spacebottom", 18, p.spacebottom);
    io.position(33, "kerning", 19, p.kerning);
    io.position(34, "rubykerning", 20, p.rubykerning);
    io.color(25, "color", 26, p.color);
    io.color(26, "shadowcolor", 27, p.shadowcolor);
    io.color(27, "outlinecolor", 28, p.outlinecolor);
    io.named(28, "align", 36, p.align, ALIGN_NAMES);
    // After the effect widths: an effect named in a tag's style list overrides the widths it names.
    io.style(29, "style", 37, p.style, p.shadow, p.outline, p.rubyshadow, p.rubyoutline);
    io.flag(30, "vertical", 33, p.vertical);
    io.flag(31, "hung", 34, p.hung);
    io.whole(36, "overflow", 21, self.overflow);
}

} // namespace quorvel
