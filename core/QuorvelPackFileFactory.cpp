/*
 * Each call makes a new, unopened file that understands aliases and archives.
 */
#include "core/QuorvelPackFileFactory.h"

#include "core/QuorvelPackFile.h"

namespace quorvel {

std::shared_ptr<CFile> CQuorvelPackFileFactory::createFile()
{
    return std::make_shared<CQuorvelPackFile>();
}

} // namespace quorvel
