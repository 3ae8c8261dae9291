// Every message layer's state by the layer's name, the current layer and the [chgmsg] stack: a
// renamed layer moves here in one step, taking all of it along, and stays current when it was.
#pragma once

#include "engine/MessageLayerState.h"

#include <deque>
#include <map>
#include <string>

namespace quorvel {

class CMessageLayers {
public:
    using TweenMap = std::map<std::string, CMessageLayerState::TweenList>;

    // The state of the layer of that name, made empty when it had none.
    CMessageLayerState& operator[](const std::string& name) { return layers[name]; }
    const CMessageLayerState* find(const std::string& name) const;
    CMessageLayerState& current() { return layers[currentName]; }
    // The current layer's icon of that kind; null when it has none.
    const CIconInfo* currentIcon(CMessageLayerState::ICONS kind) const;

    // [chgmsg]: name becomes the current layer; the one before is stacked when asked.
    void change(const std::string& name, bool stack);
    // [/chgmsg]: the stacked layer becomes current again; false when none is stacked.
    bool changeBack();
    // The layer named from takes the name to, replacing the state of a layer of that name (which
    // keeps nothing when from had nothing), in the stack and as the current layer too.
    void rename(const std::string& from, const std::string& to);
    // No layer keeps anything, none is current and none stacked.
    void clear();
    // The layer of that name keeps nothing.
    void forget(const std::string& name) { layers.erase(name); }

    // A save writes each setting as a map from layer names, holding the layers that have it.
    TweenMap tweenMap(CMessageLayerState::TWEENS kind) const;
    std::map<std::string, CGlyphInfo> glyphMap() const;
    std::map<std::string, CIconInfo> iconMap(CMessageLayerState::ICONS kind) const;
    // A load sets each setting from such a map: a layer not named keeps none.
    void setTweenMap(CMessageLayerState::TWEENS kind, const TweenMap& map);
    void setGlyphs(const std::map<std::string, CGlyphInfo>& glyphs);
    void setIcons(CMessageLayerState::ICONS kind, const std::map<std::string, CIconInfo>& icons);
    void setFontStacks(const std::map<std::string, CMessageLayerState::FontStack>& stacks);

    // Read and written by a save as they stand.
    std::string currentName;
    std::deque<std::string> chgmsgStack;

private:
    // Every layer loses one setting; a layer left with none goes.
    template <class Drop>
    void dropEverywhere(Drop drop);

    std::map<std::string, CMessageLayerState> layers;
};

} // namespace quorvel
