// The engine's save-data seam for tests: files are functions that set what reading them would set.
#pragma once

#include "engine/SaveStore.h"
#include "engine/ScriptBlock.h"
#include "engine/tags/LayerTagHistory.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel {

class CFakeSaveStore final : public ISaveStore {
public:
    struct CSave {
        std::string fileName;
        bool includeBacklog;
        bool force;
    };
    bool load(const std::string& fileName) override
    {
        loads.push_back(fileName);
        auto file = files.find(fileName);
        if (file != files.end())
            file->second();
        return false;
    }
    bool save(const std::string& fileName, bool includeBacklog, bool force) override
    {
        saves.push_back({ fileName, includeBacklog, force });
        return false;
    }
    void clearHistories() override { ++historyClears; }
    void recordLayerTag(const CScriptBlock& block) override
    {
        layerTags.push_back(block);
        history.merge(block, {});
    }
    CLayerTagHistory& getLayerTags() override { return history; }
    void moveMessageLayerRecords(const std::string& from, const std::string& to) override
    {
        messageLayerMoves.push_back(from + ">" + to);
    }
    void reloadSnapshot() override { ++snapshots; }

    std::map<std::string, std::function<void()>> files;
    std::vector<std::string> loads;
    std::vector<CSave> saves;
    int historyClears = 0;
    std::vector<CScriptBlock> layerTags;
    CLayerTagHistory history;
    std::vector<std::string> messageLayerMoves;
    int snapshots = 0;
};

} // namespace quorvel
