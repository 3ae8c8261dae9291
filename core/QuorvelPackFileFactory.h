// Hands loaders pack-aware files, so they find what the engine finds.
#pragma once

#include "core/FileFactory.h"

namespace quorvel {

class CQuorvelPackFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> createFile() override;
};

} // namespace quorvel
