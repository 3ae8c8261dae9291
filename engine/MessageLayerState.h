// What the engine keeps for one message layer besides the layer itself: its text and window
// tweens, its font stack, its click-wait glyph and its indicator icons.
#pragma once

#include "engine/GlyphInfo.h"
#include "engine/IconInfo.h"
#include "text/FontProperty.h"
#include "text/TextLayer.h"

#include <deque>
#include <optional>
#include <vector>

namespace quorvel {

class CMessageLayerState {
public:
    using TweenList = std::vector<CTextLayer::CTweenInfo>;
    using FontStack = std::deque<CFontProperty>;
    // Tweens of new text, of a page clear, of [scein] and of [sceout].
    enum TWEENS : int { TEXT_IN, TEXT_OUT, WINDOW_SHOW, WINDOW_HIDE, TWEEN_KINDS };
    // The icons shown in automatic mode and in the backlog.
    enum ICONS : int { AUTO_MODE_ICON, BACK_LOG_ICON, ICON_KINDS };

    // Each setting is made (empty or default) when first asked for. Whether it was made shows in a
    // save, which writes per setting the layers that have it.
    TweenList& tweens(TWEENS kind);
    FontStack& fontStack();
    CGlyphInfo& glyph();
    CIconInfo& icon(ICONS kind);
    // Null when the setting was never made.
    const TweenList* findTweens(TWEENS kind) const;
    const FontStack* findFontStack() const;
    const CGlyphInfo* findGlyph() const;
    const CIconInfo* findIcon(ICONS kind) const;

    void dropTweens(TWEENS kind) { tweenLists[kind].reset(); }
    void dropFontStack() { fonts.reset(); }
    void dropGlyph() { glyphInfo.reset(); }
    void dropIcon(ICONS kind) { icons[kind].reset(); }
    // True when no setting was made: the layer keeps nothing.
    bool empty() const;

private:
    std::optional<TweenList> tweenLists[TWEEN_KINDS];
    std::optional<FontStack> fonts;
    std::optional<CGlyphInfo> glyphInfo;
    std::optional<CIconInfo> icons[ICON_KINDS];
};

} // namespace quorvel
