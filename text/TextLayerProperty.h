// The style record a message layer lays its text out with: the text area, the transform of the
// text as a whole and of each character, faces, sizes, effect widths, spacing, colours, alignment
// and the layout switches. A plain value: copying copies every field, both faces included.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

struct CTextLayerProperty {
    // Style bits of `style`.
    static constexpr uint32_t STYLE_BOLD = 0x08;
    static constexpr uint32_t STYLE_ITALIC = 0x10;
    static constexpr uint32_t STYLE_UNDERLINE = 0x20;
    static constexpr uint32_t STYLE_STRIKEOUT = 0x40;

    // The default face, "ＭＳ ゴシック" as Shift_JIS bytes; a layer working in UTF-8 converts its own copy.
    static constexpr const char* DEFAULT_FACE = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

    float left = 0;
    float top = 0;
    float width = 640;
    float height = 480;
    float entireanchorx = 0;
    float entireanchory = 0;
    bool anchorcenter = true;
    float entirealpha = 1.0f;
    float entirexscale = 1.0f;
    float entireyscale = 1.0f;
    float entirerotate = 0;
    int layermode = 0; // the layer blend-mode numbers: 0 normal, 1 add, 2 multiply, 4 screen
    bool visible = true;
    float alpha = 1.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float rotate = 0;
    std::string face = DEFAULT_FACE;
    std::string rubyface = DEFAULT_FACE;
    uint32_t size = 24;
    uint32_t shadow = 0;
    uint32_t outline = 0;
    uint32_t rubysize = 8;
    uint32_t rubyshadow = 0;
    uint32_t rubyoutline = 0;
    float spacetop = 0;
    float spacemiddle = 0;
    float spacebottom = 0;
    float kerning = 0;
    float rubykerning = 0;
    uint32_t color = 0xFFFFFF;
    uint32_t shadowcolor = 0;
    uint32_t outlinecolor = 0;
    int align = 0; // 0 left, 1 center, 2 right, 3 equalize
    uint32_t style = 0;
    bool vertical = false;
    bool hung = true;

    bool operator==(const CTextLayerProperty&) const = default;
};

} // namespace quorvel
