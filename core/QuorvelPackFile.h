// The file class the engine and every loader use: a pack file that also understands ":alias/rest"
// names, the alias standing for a folder that scripts register.
#pragma once

#include "core/PackFile.h"

#include <map>
#include <memory>
#include <string>

namespace quorvel {

class CFolderWall;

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

// A game file held beneath folder: the loose file nativeName there, opened with the kernel holding the
// walk beneath it, or, when the disk has no such file (or the folder is only in the archives), the
// archived entry gameName. Null when neither opens, or when the loose name leads out of the folder.
std::unique_ptr<CFile> openLooseOrArchived(const CFolderWall& folder, const std::string& nativeName,
                                           const std::string& gameName, int charset);

// Alias name to folder text; guarded by packMutex.
extern std::map<std::string, std::string> magicPaths;

} // namespace quorvel
