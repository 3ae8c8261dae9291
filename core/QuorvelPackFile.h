// The file class the engine and every loader use: a pack file that also understands ":alias/rest"
// names, the alias standing for a folder that scripts register.
#pragma once

#include "core/PackFile.h"

#include <map>
#include <string>

namespace quorvel {

class CQuorvelPackFile : public CPackFile {
public:
    CQuorvelPackFile() = default;
    ~CQuorvelPackFile() override;

    std::unique_ptr<CFile> clone(bool copyState) const override;
    // ":" alias, then "\", "/" or the end, then the rest; the alias is replaced by its folder.
    bool open(const char* fileName) override;

    // Registers (or replaces) the folder an alias stands for, under packMutex.
    static void setMagicPath(const std::string& alias, const std::string& folder);
    // Forgets every alias; done when an engine goes away.
    static void clearMagicPaths();
};

// Alias name to folder text; guarded by packMutex.
extern std::map<std::string, std::string> magicPaths;

} // namespace quorvel
