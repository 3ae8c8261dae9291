// What the engine core asks of its save data (slot saves, saveg.dat, system.dat and the histories a
// restore replays), until the save files are built on it.
#pragma once

#include "engine/ShownScreen.h"
#include "text/FontProperty.h"

#include <deque>
#include <string>
#include <vector>

namespace quorvel {

class CLayerTagHistory;
class CSoundRecords;
class CScriptBlock;

class ISaveStore {
public:
    virtual ~ISaveStore() = default;
    // Reads a save file into the engine; a missing file is not an error. True on failure. tag: the
    // script's tag that asks, whose place the log line of a refused name gives; null for the engine's own.
    virtual bool load(const std::string& fileName, const CScriptBlock* tag = nullptr) = 0;
    // An empty name writes only the global data (when changed, or always with force). True when a
    // file it was to write will not be written (a refused name, no saving). tag: as for load.
    virtual bool save(const std::string& fileName, bool includeBacklog, bool force, const CScriptBlock* tag = nullptr)
        = 0;
    // Saves are written behind the game. Tells the player of the writes that failed since the last
    // call (a full disk, a folder that cannot be written); wait also waits for those on their way.
    // True while a file's latest write failed (told now or before): the disk holds less than the
    // game saved.
    virtual bool reportFailedSaves(bool wait) = 0;
    // Forgets the tag histories and the remembered block.
    virtual void clearHistories() = 0;
    virtual void recordLayerTag(const CScriptBlock& block) = 0;
    // The page records of a message layer: the text tags of the page being written, and the font
    // stack in force when it began.
    virtual void recordPageTag(const std::string& messageLayer, const CScriptBlock& block) = 0;
    virtual std::vector<CScriptBlock> getPageTags(const std::string& messageLayer) = 0;
    // True once the layer has a tag history: a text tag recorded or a page begun, even when the
    // page holds no tag yet.
    virtual bool hasPageTags(const std::string& messageLayer) = 0;
    virtual std::deque<CFontProperty> getPageFontStack(const std::string& messageLayer) = 0;
    // A page break: the layer's page tags are emptied, fontStack becomes the page's font stack, and
    // the prohibit and indent settings made on the finished page become those in force.
    virtual void startPage(const std::string& messageLayer, const std::deque<CFontProperty>& fontStack) = 0;
    // The last prohibit block of the page being written, and the last indent or word-part block (the
    // two share one entry: each replaces the other). The next page break puts them in force.
    virtual void setPendingProhibit(const std::string& messageLayer, const CScriptBlock& block) = 0;
    virtual void setPendingIndent(const std::string& messageLayer, const CScriptBlock& block) = 0;
    // The layer-tag histories a restore replays; the layer tags edit them directly.
    virtual CLayerTagHistory& getLayerTags() = 0;
    // The music and looping sound effects a restore starts again; the sound tags edit them.
    virtual CSoundRecords& getSoundRecords() = 0;
    // A renamed message layer takes its page records (text tags, font stack, prohibit and indent
    // settings) and its "~NAME" layer-tag history to its new name, replacing what that name had.
    virtual void moveMessageLayerRecords(const std::string& from, const std::string& to) = 0;
    // The one door of every change that reaches the fore pages without a flip, and of the screen
    // changes themselves (see CShownScreen for which changes must come through it).
    virtual void changeReachesScreen(const CShownScreen::CChange& change) = 0;
    // Writes the whole engine state as an in-memory slot save with its backlog and restores it at
    // once, which rebuilds the display as a load does (the end of a debug fast-forward).
    virtual void reloadSnapshot() = 0;

    // ---- Lua engine API: in-memory snapshots of the slot state. ----
    // The slot state with its backlog as bytes Lua may keep.
    virtual std::string saveToMemory() = 0;
    // Restores a saveToMemory result. True, with nothing changed, when the bytes are not a whole
    // snapshot of this engine (cut, altered, or something else entirely).
    virtual bool loadFromMemory(const std::string& snapshot) = 0;
};

} // namespace quorvel
