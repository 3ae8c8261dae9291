/*
 * Each call returns a new, closed CFile owned by the caller.
 */
#include "core/FileFactory.h"

namespace quorvel {

std::shared_ptr<CFile> CFileFactory::createFile()
{
    return std::make_shared<CFile>();
}

} // namespace quorvel
