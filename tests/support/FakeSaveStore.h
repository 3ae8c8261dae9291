// The engine's save-data seam for tests: files are functions that set what reading them would set.
#pragma once

#include "core/ScriptBlock.h"
#include "engine/ISaveStore.h"
#include "engine/tags/LayerTagHistory.h"
#include "engine/tags/SoundRecords.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel {

// Answers save and load calls from memory. A test sets members such as files, whileSaving,
// memorySnapshot and saveLost beforehand, then reads the logs and counters the calls leave behind.
// Page tags and font stacks are kept by message layer name, and startPage replaces both for its
// layer.
class CFakeSaveStore final : public ISaveStore {
public:
    struct CSave {
        std::string fileName;
        bool includeBacklog;
        bool force;
    };
    // The answer is false whether or not the name is in files, so a test tells the two apart by
    // what the file's function set. An unknown name is still logged.
    bool load(const std::string& fileName, const CScriptBlock* = nullptr) override
    {
        loads.push_back(fileName);
        auto file = files.find(fileName);
        if (file != files.end())
            file->second();
        return false;
    }
    bool save(const std::string& fileName, bool includeBacklog, bool force, const CScriptBlock* = nullptr) override
    {
        // Logged before whileSaving runs, so that function already finds this save at the back of
        // saves.
        saves.push_back({ fileName, includeBacklog, force });
        if (whileSaving)
            whileSaving();
        return false;
    }
    void clearHistories() override { ++historyClears; }
    std::string saveToMemory() override { return memorySnapshot; }
    bool loadFromMemory(const std::string& snapshot) override
    {
        memoryLoads.push_back(snapshot);
        // False for the text saveToMemory hands out, true for anything else: with the default,
        // "snapshot" gives false and "other" gives true.
        return snapshot != memorySnapshot;
    }
    void recordLayerTag(const CScriptBlock& block) override
    {
        layerTags.push_back(block);
        history.merge(block, {});
    }
    // Page tags join the layer tags in the order they come, as the text tests read them.
    void recordPageTag(const std::string& messageLayer, const CScriptBlock& block) override
    {
        layerTags.push_back(block);
        pageTags[messageLayer].push_back(block);
    }
    std::vector<CScriptBlock> getPageTags(const std::string& messageLayer) override
    {
        // Uses find, not operator[], so asking about an unknown layer makes no entry that
        // hasPageTags would then report.
        auto found = pageTags.find(messageLayer);
        return found == pageTags.end() ? std::vector<CScriptBlock>() : found->second;
    }
    bool reportFailedSaves(bool wait) override
    {
        failedSaveReports.push_back(wait);
        return saveLost;
    }
    // Tests for the entry, not for blocks in it: right after startPage this is true while
    // getPageTags returns an empty list.
    bool hasPageTags(const std::string& messageLayer) override { return pageTags.contains(messageLayer); }
    std::deque<CFontProperty> getPageFontStack(const std::string& messageLayer) override
    {
        return pageFontStacks[messageLayer];
    }
    void startPage(const std::string& messageLayer, const std::deque<CFontProperty>& fontStack) override
    {
        // Empties this layer's list alone; layerTags keeps the blocks of earlier pages, and
        // pending blocks stay too.
        pageTags[messageLayer].clear();
        pageFontStacks[messageLayer] = fontStack;
    }
    void setPendingProhibit(const std::string& messageLayer, const CScriptBlock& block) override
    {
        // One block per layer: a later one replaces the earlier.
        pendingProhibit[messageLayer] = block;
    }
    void setPendingIndent(const std::string& messageLayer, const CScriptBlock& block) override
    {
        pendingIndent[messageLayer] = block;
    }
    // Returns the member itself, so what a caller changes through the reference shows up in
    // history.
    CLayerTagHistory& getLayerTags() override { return history; }
    CSoundRecords& getSoundRecords() override { return sounds; }
    void moveMessageLayerRecords(const std::string& from, const std::string& to) override
    {
        // A move from "a" to "b" is logged as "a>b"; the maps keep their entries under the old
        // name.
        messageLayerMoves.push_back(from + ">" + to);
    }
    void reloadSnapshot() override { ++snapshots; }
    void changeReachesScreen(const CShownScreen::CChange&) override { }

    std::map<std::string, std::function<void()>> files;
    std::vector<std::string> loads;
    std::vector<CSave> saves;
    std::function<void()> whileSaving; // runs inside each save, where a real one would compress
    int historyClears = 0;
    std::string memorySnapshot = "snapshot";
    std::vector<std::string> memoryLoads;
    std::vector<CScriptBlock> layerTags;
    std::map<std::string, std::vector<CScriptBlock>> pageTags;
    // The wait argument of every reportFailedSaves call, and what each answers.
    std::vector<bool> failedSaveReports;
    bool saveLost = false;
    std::map<std::string, std::deque<CFontProperty>> pageFontStacks;
    std::map<std::string, CScriptBlock> pendingProhibit;
    std::map<std::string, CScriptBlock> pendingIndent;
    CLayerTagHistory history;
    CSoundRecords sounds;
    std::vector<std::string> messageLayerMoves;
    int snapshots = 0;
};

} // namespace quorvel
