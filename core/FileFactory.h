// Hands loaders fresh file objects, so images, sounds and fonts follow the engine's lookup rules.
#pragma once

#include "core/File.h"

#include <memory>

namespace quorvel {

class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual std::shared_ptr<CFile> createFile();
};

} // namespace quorvel
