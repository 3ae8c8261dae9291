/*
 * Keeps message layer states by name and turns them into per-setting maps and back. The current
 * layer and the stack hold names, not pointers, so they may name a layer without a state, and a
 * rename has to update them along with the map. Loading a setting first drops it everywhere and
 * then fills in the given layers, leaving their other settings alone.
 */
#include "engine/MessageLayers.h"

#include "engine/MapKeyMove.h"

namespace quorvel {

const CMessageLayerState* CMessageLayers::find(const std::string& name) const
{
    const auto found = layers.find(name);
    return found == layers.end() ? nullptr : &found->second;
}

const CIconInfo* CMessageLayers::currentIcon(CMessageLayerState::ICONS kind) const
{
    // Looked up with find, not current(), so that asking for an icon creates no state for the
    // layer.
    const CMessageLayerState* state = find(currentName);
    return state ? state->findIcon(kind) : nullptr;
}

void CMessageLayers::change(const std::string& name, bool stack)
{
    // The old name must be stacked before the next line overwrites it.
    if (stack)
        chgmsgStack.push_back(currentName);
    currentName = name;
}

bool CMessageLayers::changeBack()
{
    // With nothing stacked, the current layer stays as it is.
    if (chgmsgStack.empty())
        return false;
    currentName = std::move(chgmsgStack.back());
    chgmsgStack.pop_back();
    return true;
}

void CMessageLayers::rename(const std::string& from, const std::string& to)
{
    if (from == to)
        return;
    moveMapEntry(layers, from, to);
    // The same layer may be stacked several times, so every entry is checked: renaming a to c
    // turns the stack a, b, a into c, b, c.
    for (std::string& name : chgmsgStack)
        if (name == from)
            name = to;
    if (currentName == from)
        currentName = to;
}

void CMessageLayers::clear()
{
    layers.clear();
    currentName.clear();
    chgmsgStack.clear();
}

CMessageLayers::TweenMap CMessageLayers::tweenMap(CMessageLayerState::TWEENS kind) const
{
    TweenMap map;
    // A list that was made but is empty is included too, so that a load restores it as made.
    for (const auto& [name, state] : layers)
        if (const auto* list = state.findTweens(kind))
            map.emplace(name, *list);
    return map;
}

std::map<std::string, CGlyphInfo> CMessageLayers::glyphMap() const
{
    std::map<std::string, CGlyphInfo> map;
    for (const auto& [name, state] : layers)
        if (const CGlyphInfo* glyph = state.findGlyph())
            map.emplace(name, *glyph);
    return map;
}

std::map<std::string, CIconInfo> CMessageLayers::iconMap(CMessageLayerState::ICONS kind) const
{
    std::map<std::string, CIconInfo> map;
    for (const auto& [name, state] : layers)
        if (const CIconInfo* icon = state.findIcon(kind))
            map.emplace(name, *icon);
    return map;
}

template <class Drop>
void CMessageLayers::dropEverywhere(Drop drop)
{
    for (auto entry = layers.begin(); entry != layers.end();) {
        drop(entry->second);
        // erase returns the entry after the removed one; stepping on from the erased iterator
        // itself would be invalid.
        entry = entry->second.empty() ? layers.erase(entry) : std::next(entry);
    }
}

void CMessageLayers::setTweenMap(CMessageLayerState::TWEENS kind, const TweenMap& map)
{
    dropEverywhere([&](CMessageLayerState& state) { state.dropTweens(kind); });
    // A layer that lost its last setting above is created again here when the map names it.
    for (const auto& [name, list] : map)
        layers[name].tweens(kind) = list;
}

void CMessageLayers::setGlyphs(const std::map<std::string, CGlyphInfo>& glyphs)
{
    dropEverywhere([](CMessageLayerState& state) { state.dropGlyph(); });
    for (const auto& [name, glyph] : glyphs)
        layers[name].glyph() = glyph;
}

void CMessageLayers::setIcons(CMessageLayerState::ICONS kind, const std::map<std::string, CIconInfo>& icons)
{
    dropEverywhere([&](CMessageLayerState& state) { state.dropIcon(kind); });
    for (const auto& [name, icon] : icons)
        layers[name].icon(kind) = icon;
}

// Font stacks are replaced whole, so a layer's former fonts do not mix with the loaded ones.
void CMessageLayers::setFontStacks(const std::map<std::string, CMessageLayerState::FontStack>& stacks)
{
    dropEverywhere([](CMessageLayerState& state) { state.dropFontStack(); });
    for (const auto& [name, stack] : stacks)
        layers[name].fontStack() = stack;
}

} // namespace quorvel
