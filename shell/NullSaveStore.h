// The save data of a program built without the save files: nothing is read or written. The save
// subsystem's store takes its place in CMainWindow once it exists.
#pragma once

#include "engine/SaveStore.h"

namespace quorvel {

class CNullSaveStore final : public ISaveStore {
public:
    bool load(const std::string&) override { return false; }
    bool save(const std::string&, bool, bool) override { return false; }
    void clearHistories() override { }
    void recordLayerTag(const CScriptBlock&) override { }
    void reloadSnapshot() override { }
};

} // namespace quorvel
