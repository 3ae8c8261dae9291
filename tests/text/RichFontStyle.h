// A font style with every field away from its default, in values that print and convert exactly.
#pragma once

#include "text/FontProperty.h"

namespace quorvel {

// Each call builds a new object, so a test may change its copy freely. A field added to the style
// needs a value here that differs from its default, or a conversion that drops it would go
// unnoticed.
inline CFontProperty richFontStyle()
{
    CFontProperty s;
    // Must stay a reference: a copy would take the values and leave s at its defaults.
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

} // namespace quorvel
