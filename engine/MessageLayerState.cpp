/*
 * Creates a message layer's settings on demand and looks them up without creating them. The
 * non-const getters fill an empty optional, so merely calling one marks the setting as made; the
 * find methods leave it alone and suit reading and saving.
 */
#include "engine/MessageLayerState.h"

namespace quorvel {

CMessageLayerState::TweenList& CMessageLayerState::tweens(TWEENS kind)
{
    std::optional<TweenList>& list = tweenLists[kind];
    return list ? *list : list.emplace();
}

CMessageLayerState::FontStack& CMessageLayerState::fontStack()
{
    return fonts ? *fonts : fonts.emplace();
}

CGlyphInfo& CMessageLayerState::glyph()
{
    return glyphInfo ? *glyphInfo : glyphInfo.emplace();
}

CIconInfo& CMessageLayerState::icon(ICONS kind)
{
    std::optional<CIconInfo>& info = icons[kind];
    return info ? *info : info.emplace();
}

const CMessageLayerState::TweenList* CMessageLayerState::findTweens(TWEENS kind) const
{
    // The pointer leads into the optional itself and is invalid once the setting is dropped.
    return tweenLists[kind] ? &*tweenLists[kind] : nullptr;
}

const CMessageLayerState::FontStack* CMessageLayerState::findFontStack() const
{
    return fonts ? &*fonts : nullptr;
}

const CGlyphInfo* CMessageLayerState::findGlyph() const
{
    return glyphInfo ? &*glyphInfo : nullptr;
}

const CIconInfo* CMessageLayerState::findIcon(ICONS kind) const
{
    return icons[kind] ? &*icons[kind] : nullptr;
}

// A setting that was made counts even when its list holds nothing, so an empty tween list makes
// this false.
bool CMessageLayerState::empty() const
{
    for (const auto& list : tweenLists)
        if (list)
            return false;
    for (const auto& info : icons)
        if (info)
            return false;
    return !fonts && !glyphInfo;
}

} // namespace quorvel
