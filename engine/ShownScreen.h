// The screen the player sees, kept apart from the back pages that scripts change: the layer
// histories as the fore pages show them, and of each message layer placed in the tree again the
// page tags its old self still shows. A save writes it beside the slot's histories whenever the two
// differ (see CShownScreenSave), so that a load shows what the player saw and the next screen change
// what was prepared.
//
// While the game runs, change() is the record's one door: the save data hands it what the engine
// tells ISaveStore::changeReachesScreen, and its own page starts and resets. A change that does not
// come through it is missing from a load. Through it come:
// - a screen change (a flip, or a transition's start), where the back pages' histories become the
//   screen's, and the layer tree made afresh (a reset), which shows nothing until the next;
// - a change set on both pages at once, under the id the screen shows its layer at: a tween's end
//   value (the end of one that deletes its layer among them) and a property of a message layer;
// - a message layer placed in the tree again: its old self shows the page tags it had until then,
//   also after a page is begun on the new one (every page start comes through for this);
// - a message layer renamed (RENAMED): what the screen keeps of it follows it, and the screen shows
//   it where it showed it; one the screen shows that the rename takes the name of
//   (REPLACED_BY_RENAME) stays there with the page it shows, which the record takes from the back
//   pages' page records before the rename gives them to the renamed layer.
// Written around change(): a load of a save that kept the screen apart sets the record whole with
// restore(), when it builds the saved screen and again at the flip that shows it. Held elsewhere: text
// written while a [sceout] still hides the page is marked in the page's own tags (see
// CQuorvel::recordedWhileHiding); which message layers the tree's nodes show under their own names
// (taken out or placed again since the screen changed) is read from the stage when a save asks; and
// between a load and its flip the saved screen waits in the save data as a CShownScreenSave, whose
// CState is the record's own.
#pragma once

#include "core/ScriptBlock.h"
#include "engine/tags/LayerTagHistory.h"
#include "text/FontProperty.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class CStage;

class CShownScreen {
public:
    // One change that reaches the screen.
    struct CChange {
        enum KIND : int {
            // The back pages became the fore pages.
            FLIPPED,
            // A transition to the back pages began: the screen shows them from now on, as a save does.
            TRANSITION_STARTED,
            // block, set on both pages, under the id the screen shows its layer at.
            LAYER_TAG,
            // The message layer named messageLayer, holding pageTags page tags, was placed in the tree again.
            PLACED_AGAIN,
            // The message layer named messageLayer, which the screen shows at the path shownAt, lost its
            // name to a layer renamed onto it: the screen shows it there until it changes.
            REPLACED_BY_RENAME,
            // The message layer named messageLayer was renamed to newName; the screen shows it (or its
            // old self) at the path shownAt, or nowhere when that is empty.
            RENAMED,
            // A page was begun on the message layer named messageLayer.
            PAGE_STARTED,
            // The layer tree was made afresh: the screen shows nothing until it changes.
            TREE_RESET,
        };
        CChange(KIND kind) : kind(kind) { }
        CChange(KIND kind, CScriptBlock block) : kind(kind), block(std::move(block)) { }
        CChange(KIND kind, std::string messageLayer, size_t pageTags = 0)
            : kind(kind), messageLayer(std::move(messageLayer)), pageTags(pageTags) { }
        CChange(KIND kind, std::string messageLayer, std::string shownAt)
            : kind(kind), messageLayer(std::move(messageLayer)), shownAt(std::move(shownAt)) { }
        CChange(KIND kind, std::string messageLayer, std::string newName, std::string shownAt)
            : kind(kind), messageLayer(std::move(messageLayer)), shownAt(std::move(shownAt)),
              newName(std::move(newName)) { }

        KIND kind;
        CScriptBlock block;
        std::string messageLayer;
        size_t pageTags = 0;
        std::string shownAt;
        std::string newName;
    };

    // A message layer that no name holds any more, which the screen shows until it changes: what it
    // shows of its page, the font stack that page began with, and what was set on it by its ~ id.
    struct CReplacedLayer {
        std::vector<CScriptBlock> pageTags;
        std::deque<CFontProperty> fontStack;
        std::vector<CScriptBlock> properties;
    };

    // What the back pages hold, which a change brings onto the screen: the save data's histories,
    // and per message layer the tags of the page being written and the font stack it began with.
    struct CBackPages {
        const CLayerTagHistory& layerTags;
        const std::map<std::string, std::vector<CScriptBlock>>& pageTags;
        const std::map<std::string, std::deque<CFontProperty>>& pageFontStacks;
    };

    // What the screen shows beyond the back pages: the one form of it that the record keeps, a save
    // writes beside the slot's histories, and a load reads and shows until its flip.
    struct CState {
        // Of a message layer placed in the tree again, how many of pageTags the screen shows (all when
        // it was not placed again).
        size_t shownPageTagCount(const std::string& messageLayer, const std::vector<CScriptBlock>& pageTags) const;
        // The page its old self shows, when a page was begun on a layer placed again; null otherwise.
        const std::vector<CScriptBlock>* finishedPageShown(const std::string& messageLayer) const;
        // The font stack that page began with; null as for finishedPageShown.
        const std::deque<CFontProperty>* finishedPageFonts(const std::string& messageLayer) const;

        // The screen's layer histories.
        CLayerTagHistory layerTags;
        // Per message layer placed in the tree again since the screen changed, the number of its page
        // tags the screen shows; the rest go onto the clone, which the next screen change shows.
        std::map<std::string, size_t> pageTagsWhenPlacedAgain;
        // Per message layer placed in the tree again and given a new page since, the page the screen
        // shows, and the font stack that page began with (saves from before the stacks were kept
        // hold none: such a page is laid out from the new page's).
        std::map<std::string, std::vector<CScriptBlock>> finishedPages;
        std::map<std::string, std::deque<CFontProperty>> finishedPageFontStacks;
        // By the path the screen shows each at, the message layers replaced by a rename since it changed.
        std::map<std::string, CReplacedLayer> replacedByRename;
        // Per message layer renamed since the screen changed, the path the screen shows it at.
        std::map<std::string, std::string> renamedShownAt;
    };

    // What the fore pages' nodes show of the message layers, read from the stage.
    struct CShownMessageLayers {
        // The message layers in the tree that the fore pages show.
        std::vector<std::string> names;
        // Of those, the ones placed in the tree again since the screen changed.
        std::vector<std::string> placedAgain;
        // Those the fore pages show in the tree that were taken out of it since.
        std::vector<std::string> takenOut;
        // Per layer renamed since, the path it shows at followed by its name (a load reads them into
        // the screen's renamedShownAt).
        std::vector<std::string> renamed;
    };

    // The one door of the record while the game runs (see the head of this file).
    void change(const CChange& change, const CBackPages& back);
    // What the screen shows.
    const CState& state() const { return screen; }
    // Restored from a save that kept the screen apart (saved), or shown by the flip after such a load:
    // the record is the one the save kept, whole, so that a save made before the next screen change
    // holds it again; once the flip shows them (renamedShown) the layers renamed show where they were.
    void restore(const CState& saved, bool renamedShown);
    // What the fore pages' nodes show of the message layers; the renamed ones from the record.
    CShownMessageLayers listShownMessageLayers(const CStage& display) const;

private:
    CState screen;
};

} // namespace quorvel
