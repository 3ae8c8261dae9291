// The screen's part of a slot save: the shown screen's record (see CShownScreen) and which message
// layers the fore pages' nodes show, written after the slot's fields whenever the screen differs from
// the back pages, so that a load shows what the player saw and the next screen change what was
// prepared. A load holds what it read until the flip that shows the loaded screen, which replays the
// back pages' histories behind it. The slot's own fields are CSaveData's.
#pragma once

#include "core/ScriptBlock.h"
#include "engine/ShownScreen.h"
#include "engine/tags/LayerTagHistory.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class CSaveData;
class CSerializer;
class CStage;

class CShownScreenSave {
public:
    // Places a message layer in the tree (1) or selects it (0), and makes it the current one.
    using SelectLayer = std::function<void(const std::string& name, int attach)>;

    // Writes data's screen when it differs from the back pages (a tagged archive only). Saved while a
    // transition runs (the exit save), the game loads showing the screen the transition leads to: the
    // back pages, and nothing is written.
    static void write(CSerializer& archive, const CSaveData& data, const std::vector<std::string>& attachedMessageLayers);
    // The screen a save kept apart; none when it kept none.
    static std::optional<CShownScreenSave> read(CSerializer& archive);

    // The steps of a restore that shows the saved screen, in the order the restore takes them.
    // Of the message layers in the tree, the renamed ones go to the paths the screen shows them at,
    // those placed there since the screen changed wait for the flip (added to messageLayers'
    // placedAgain), and those taken out of it since stand in it until the flip.
    void placeMessageLayers(const std::vector<std::string>& attachedMessageLayers, CStage* display,
                            const SelectLayer& selectLayer);
    // Replays blocks, the page tags of the current message layer, as the screen shows them: of a layer
    // placed in the tree again, the tags it had then, or the page its old self shows.
    void replayShownPage(CSaveData& data, const std::string& messageLayer, const std::vector<CScriptBlock>& blocks) const;
    // Makes the message layers whose names a rename took, where the screen shows them.
    void showReplacedLayers(CSaveData& data, CStage& display) const;
    // At the flip that shows the saved screen: replays onto the back pages what changed between the
    // shown and the prepared histories. Layers gone are deleted, layers made anew (and all below them)
    // replayed whole, layers that only gained or changed tags replay just those.
    void prepareBackPages(CSaveData& data) const;

    // The screen as the save kept it.
    CShownScreen::CState shown;
    CShownScreen::CShownMessageLayers messageLayers;
    // The back pages' layer histories, which the flip replays behind the screen.
    CLayerTagHistory::Lists prepared;

private:
    // Makes a message layer that shows replaced at path, under no name.
    void showReplacedLayer(CSaveData& data, CStage& display, const std::string& path,
                           const CShownScreen::CReplacedLayer& replaced) const;
};

} // namespace quorvel
