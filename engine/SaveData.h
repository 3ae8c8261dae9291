// The engine's save data: slot saves, "saveg.dat" (read marks and "g." variables) and "system.dat"
// ("s." variables) in the save folder, and the histories of the tags a restored game replays to
// rebuild what it showed. What a slot keeps of the screen the player sees, where it differs from
// those histories, is the screen's own part (CShownScreenSave).
#pragma once

#include "core/ScriptBlock.h"
#include "core/Serializable.h"
#include "engine/Quorvel.h"
#include "engine/ISaveStore.h"
#include "engine/SaveWriter.h"
#include "engine/ShownScreen.h"
#include "engine/ShownScreenSave.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/SoundRecords.h"
#include "text/FontProperty.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

class CBackLog;
class CFolderWall;
class CSerializer;

class CSaveData : public ISaveStore {
public:
    // Writes and reads one CTextLayer::CTweenInfo offered through a pointer in the std::any, and
    // converts the fixed-point amounts of records written before the record had a version.
    class CTweenInfoSerializer : public ISerializerExtension {
    public:
        bool serialize(CSerializer& serializer, std::any& value) override;
        bool deserialize(CSerializer& serializer, std::any& value) override;
    };

    // Which history a replayed block comes from; each replays only the tags that record into it.
    enum HISTORY : int { HISTORY_PAGE_TEXT, HISTORY_LAYER, HISTORY_SOUND, HISTORY_PAGE_MAP };

    static constexpr uint32_t INITIAL_SLOT_BUFFER = 20480;
    static constexpr uint32_t INITIAL_GLOBAL_BUFFER = 2048;
    static constexpr uint32_t INITIAL_SYSTEM_BUFFER = 10240;

    explicit CSaveData(CQuorvel& engine);
    ~CSaveData() override;
    CSaveData(const CSaveData&) = delete;
    CSaveData& operator=(const CSaveData&) = delete;

    // Reads a slot, "saveg.dat" or "system.dat" by its kind byte. True when the file is missing or
    // refused (then nothing changed).
    bool load(const std::string& fileName, const CScriptBlock* tag = nullptr) override
    {
        return load(fileName, false, tag);
    }
    bool load(const std::string& fileName, bool saveSystemFirst, const CScriptBlock* tag);
    // The same for a whole file already in memory.
    bool loadBytes(const std::string& fileName, const void* bytes, size_t size, const CScriptBlock* tag = nullptr);
    // An empty name writes no slot. The global and system files follow when forced or when a
    // global variable changed. The files are compressed and written behind the game (see flush).
    // True when a file of this save will not be written: a slot name leading out of the save folder
    // (logged, and told as a failed write is) or a body too large (logged), or the no-save mode. A
    // write that fails on the disk keeps the old file and is reported by reportFailedSaves.
    bool save(const std::string& fileName, bool includeBacklog, bool force, const CScriptBlock* tag = nullptr) override;
    // Finishes the archive and hands it to the writer, which compresses it into nativeName beneath
    // folder (the save folder); name is what the log shows. True when nothing will be written (no-save
    // mode, or a body too large); bufferSize grows to the body's length once the file is on the disk.
    bool writeFile(const std::shared_ptr<const CFolderWall>& folder, const std::string& name,
                   const std::string& nativeName, CSerializer& archive, char kind, uint32_t& bufferSize);
    // saveg.dat and system.dat, as writeFile.
    bool writeSharedFiles(const std::shared_ptr<const CFolderWall>& folder);
    // What write returns; when it finds no memory to build the files' data, they are told as failed
    // writes (the log line and the box), and true.
    template <class Write>
    bool withMemory(const std::vector<std::string>& names, Write write);
    // Waits until every file that save handed over is on the disk, logs the writes that failed and
    // grows the buffer sizes of those that landed. Loading does this first.
    void flush();
    bool reportFailedSaves(bool wait) override;
    // The compressor of the files to come; tests stand in one that finds no memory.
    void setEncoder(CSaveWriter::Encoder encoder) { writer.encode = encoder; }

    void serializeSlot(CSerializer& archive, bool includeBacklog);
    void restoreSlot(CSerializer& archive);

    // The slot's fields, in their order on disk, each with its field number and its kind: the one
    // list that writing and reading walk, so that neither side can gain, lose or renumber a field
    // alone. io has a member per kind (see CSlotWriter in SaveData.cpp for what each means on disk).
    // Positional saves are read by place: a field moved in the list breaks them.
    // Field 64, the attached message layers, is not engine state: the writer is given them, the
    // reader hands them back for the restore to attach.
    template <class Io>
    void visitSlotFields(Io& io, std::vector<std::string>& attachedMessageLayers);
    // The fields alone; serializeSlot and restoreSlot add what the engine does around them (the
    // caret copies, the reset, the checks and the replays).
    void writeSlotFields(CSerializer& archive, bool includeBacklog, std::vector<std::string> attachedMessageLayers);
    void readSlotFields(CSerializer& archive, std::vector<std::string>& attachedMessageLayers);

    void clearHistories() override;
    // Merges into the newest entry of the same name of the layer named by the block's "id", or appends.
    void recordLayerTag(const CScriptBlock& block) override { layerTagHistory.merge(block, {}); }
    void recordPageTag(const std::string& messageLayer, const CScriptBlock& block) override;
    std::vector<CScriptBlock> getPageTags(const std::string& messageLayer) override;
    bool hasPageTags(const std::string& messageLayer) override { return messageLayerTags.contains(messageLayer); }
    std::deque<CFontProperty> getPageFontStack(const std::string& messageLayer) override;
    void startPage(const std::string& messageLayer, const std::deque<CFontProperty>& fontStack) override;
    void setPendingProhibit(const std::string& messageLayer, const CScriptBlock& block) override;
    void setPendingIndent(const std::string& messageLayer, const CScriptBlock& block) override;
    void reloadSnapshot() override;
    std::string saveToMemory() override;
    bool loadFromMemory(const std::string& snapshot) override;
    CLayerTagHistory& getLayerTags() override { return layerTagHistory; }
    CSoundRecords& getSoundRecords() override { return soundRecords; }
    void moveMessageLayerRecords(const std::string& from, const std::string& to) override;
    void changeReachesScreen(const CShownScreen::CChange& change) override;

    // A crafted save must not run arbitrary tags: each history replays only what its recorders write.
    static bool isReplayable(HISTORY history, const std::string& tagName);
    // Kept in a layer's history only for the node of a message layer the script deleted.
    static bool deletesNode(const CScriptBlock& block);
    // The layer tags that make a layer; their "file" names a picture or a movie, where that of every
    // other layer tag names the script its handler runs.
    static bool makesLayer(const CScriptBlock& block);
    // Script names of a restored caret stay inside the game folder, links followed.
    static bool isSafeScriptName(const std::string& name);

    std::map<std::string, std::vector<CScriptBlock>> messageLayerTags;
    std::map<std::string, std::deque<CFontProperty>> pageFontStacks;
    std::map<std::string, CScriptBlock> pageProhibit;
    std::map<std::string, CScriptBlock> pendingProhibit;
    std::map<std::string, CScriptBlock> pageIndent;
    std::map<std::string, CScriptBlock> pendingIndent;
    // The layer tags edit the histories through the history object; the save code reads its lists.
    CLayerTagHistory layerTagHistory;
    std::map<std::string, std::vector<CScriptBlock>>& layerTags = layerTagHistory.lists;
    // The sound tags edit the records through the records object; the save code reads its fields.
    CSoundRecords soundRecords;
    std::map<std::string, CScriptBlock>& loopingSounds = soundRecords.effects;
    bool& bgmPlaying = soundRecords.musicPlaying;
    CScriptBlock& bgmBlock = soundRecords.music;
    // What the screen shows while the back pages hold changes it does not show yet.
    CShownScreen shownScreen;

    CQuorvel* engine;
    bool noSave = false;
    uint32_t slotBufferSize = INITIAL_SLOT_BUFFER;
    uint32_t globalBufferSize = INITIAL_GLOBAL_BUFFER;
    uint32_t systemBufferSize = INITIAL_SYSTEM_BUFFER;
    uint32_t loadedVersion = 0;

private:
    class CSlotWriter;
    class CSlotReader;
    // The screen's part of the save replays its tags as the slot's do.
    friend class CShownScreenSave;

    // Replays the page tags from..to of the current message layer, with the window effects among them.
    void replayPageTags(const std::vector<CScriptBlock>& blocks, size_t from, size_t to);

    // The handlers of the mode changes, in the order of their slot fields 40 to 49.
    static std::vector<CScriptBlock*> modeHandlers(CQuorvel& e);
    // Calls the onSave or onLoad hook; a failing hook is logged and switched off, one that the end of
    // the program stopped is neither (unless it ran out of the time Lua has after the end: logged).
    void callFileHook(std::string& hook, const char* what, const std::string& fileName);
    // True when the variables field is damaged; nothing is restored then.
    bool readGlobal(CSerializer& archive);
    // Self-repair of one restored caret against its saved block copy.
    void repairCaret(CQuorvel::CCaret& caret);
    // A script name read from a save: true when it stays inside the game; otherwise the error
    // line is logged and the caller drops what carries the name.
    bool acceptScriptName(const std::string& name);
    // The same for the script a handler block jumps to or calls, its "file", when it has one.
    bool acceptHandlerScript(const CScriptBlock& block);
    // Names and statuses of a restored caret: a caret leading out of the game ends its script, and
    // one whose wait nothing in the save can end goes on.
    void checkRestoredCaret(CQuorvel::CCaret& caret);
    // Drops the macro files, handlers and history entries of a restored slot whose script names
    // lead out of the game; the rest stays.
    void dropOutsideScripts();
    void replay(HISTORY history, const CScriptBlock& block);
    // Replays deletes, the [lydel]s of message layers' nodes. A message layer in the tree below such a
    // node (renamed into a group that then took the deleted node's name) stays: its node, at its name
    // among attachedMessageLayers or where shownAt says it stands, is held aside meanwhile.
    void replayNodeDeletes(const std::vector<const CScriptBlock*>& deletes,
                           const std::vector<std::string>& attachedMessageLayers,
                           const std::map<std::string, std::string>& shownAt);
    // The history's record, when the archive holds one; one cut short is logged and left out.
    void readBackLog(CSerializer& archive, uint32_t field, CBackLog& backLog);

    void reportWrites(const std::vector<CSaveWriter::CResult>& results);

    // From a load of a save that kept its screen apart to the flip that shows that screen.
    std::optional<CShownScreenSave> loadedScreen;
    std::shared_ptr<CTweenInfoSerializer> tweenSerializer;
    // Files whose failed write the player was told of: told again only after one of theirs landed.
    std::set<std::string> failedSaves;
    // Last, so that it is destroyed first: it waits for the files still being written.
    CSaveWriter writer;
};

template <class Io>
void CSaveData::visitSlotFields(Io& io, std::vector<std::string>& attachedMessageLayers)
{
    CQuorvel& e = *engine;
    io.value(1, e.autoModeAllowed);
    io.value(72, e.autoMode);
    io.layerIcons(19, e.messageLayers, CMessageLayerState::AUTO_MODE_ICON);
    io.value(2, e.skipAllowed);
    io.value(73, e.commandSkip);
    io.value(74, e.controlSkip);
    io.strings(36, e.macroFiles);
    io.value(71, e.readTracking);
    io.value(3, e.caret);
    io.objectList(4, e.callStack);
    io.value(6, e.rclickEnabled);
    io.scriptName(51, e.rclickFile);
    io.value(7, e.inRclick);
    io.int32(8, e.rclickDepth);
    io.int32(5, e.autosaveMode);
    io.int32(9, e.debugMode);
    io.int32(39, e.debugLevel);
    io.value(57, e.autoModeStopByClick);
    io.value(58, e.autoModeStopByStop);
    io.strings(35, e.syncSeNames);
    io.value(68, e.skipUnread);
    io.value(81, e.avoidFile);
    io.int32(82, e.avoidButtonMode);
    io.value(11, e.messageLayers.currentName);
    io.strings(12, e.messageLayers.chgmsgStack);
    io.value(63, e.defaultFont);
    io.layerTweens(13, e.messageLayers, CMessageLayerState::TEXT_IN);
    io.layerTweens(14, e.messageLayers, CMessageLayerState::TEXT_OUT);
    io.layerTweens(59, e.messageLayers, CMessageLayerState::WINDOW_SHOW);
    io.layerTweens(60, e.messageLayers, CMessageLayerState::WINDOW_HIDE);
    io.value(15, e.hideEnabled);
    io.strings(16, e.hideLayers);
    io.value(62, e.backLogLayerId);
    io.value(52, e.backLogWrite);
    io.value(61, e.backLogIncludeFont);
    io.value(17, e.backLogEnabled);
    io.strings(37, e.backLogHideLayers);
    io.layerIcons(20, e.messageLayers, CMessageLayerState::BACK_LOG_ICON);
    io.layerGlyphs(18, e.messageLayers);
    io.value(79, e.cursorHideDelay);
    io.objectMap(56, e.keyHandlers);
    io.objectMap(78, e.repeatKeyHandlers);
    uint32_t modeHandlerField = 40;
    for (CScriptBlock* handler : modeHandlers(e))
        io.value(modeHandlerField++, *handler);
    io.objectMap(83, e.windowButtonHandlers);
    io.value(77, e.windowButtonHandler);
    io.value(33, e.screenDirectionHandler);
    io.value(34, e.hookEnterFrame);
    io.value(38, e.hookClickWaitIn);
    io.value(50, e.hookClickWaitOut);
    io.value(69, e.hookSave);
    io.value(70, e.hookLoad);
    io.value(84, e.hookInputEvent);
    io.value(80, e.hookDebugSkipOut);

    io.listMap(24, messageLayerTags);
    io.listMap(25, pageFontStacks);
    io.objectMap(66, pageProhibit);
    io.objectMap(67, pendingProhibit);
    io.objectMap(75, pageIndent);
    io.objectMap(76, pendingIndent);
    io.listMap(26, layerTags);
    io.objectMap(53, loopingSounds);
    io.value(28, bgmPlaying);
    io.valueWhen(29, bgmBlock, bgmPlaying);
    io.freshObject(65, e.keyConfig);
    io.value(30, *e.variables);
    io.strings(64, attachedMessageLayers);
    io.backLog(31, e.backLog);
}

} // namespace quorvel
