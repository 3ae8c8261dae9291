/*
 * Turns alias names into folder paths before the ordinary pack file lookup, and chooses between a
 * loose file and an archived entry for callers confined to a folder. The open methods report
 * failure as true, openLooseOrArchived as null. The alias map is shared by the whole process, so
 * each access here holds packMutex.
 */
#include "core/QuorvelPackFile.h"

#include "core/Charset.h"
#include "platform/FolderWall.h"

#include <cerrno>

namespace quorvel {

std::map<std::string, std::string> magicPaths;

CQuorvelPackFile::~CQuorvelPackFile() = default;

std::unique_ptr<CFile> CQuorvelPackFile::clone(bool copyState) const
{
    auto copy = std::make_unique<CQuorvelPackFile>();
    if (copyState)
        copyStateTo(*copy);
    return copy;
}

bool CQuorvelPackFile::open(const char* fileName)
{
    if (!fileName || fileName[0] != ':')
        return CPackFile::open(fileName);
    // The alias ends at the first separator that starts a character.
    const char* aliasStart = fileName + 1;
    const char* aliasEnd = aliasStart;
    while (*aliasEnd && *aliasEnd != '\\' && *aliasEnd != '/')
        aliasEnd += charLengthAt(aliasEnd, charset);
    if (aliasEnd == aliasStart) {
        // A bare ":" or an unknown alias fails, and also closes whatever this object had open
        // before.
        close();
        return true;
    }
    std::string folder;
    {
        std::lock_guard lock(packMutex);
        auto found = magicPaths.find(std::string(aliasStart, aliasEnd));
        if (found == magicPaths.end()) {
            close();
            return true;
        }
        // Copied under the lock, since another thread may replace or clear the alias before the
        // open below.
        folder = found->second;
    }
    // aliasEnd still points at the separator, so the folder needs none at its end: with "a"
    // standing for "data", ":a/x.txt" opens "data/x.txt".
    return CPackFile::open((folder + aliasEnd).c_str());
}

void CQuorvelPackFile::setMagicPath(const std::string& alias, const std::string& folder)
{
    std::lock_guard lock(packMutex);
    magicPaths[alias] = folder;
}

void CQuorvelPackFile::clearMagicPaths()
{
    std::lock_guard lock(packMutex);
    magicPaths.clear();
}

std::unique_ptr<CFile> openLooseOrArchived(const CFolderWall& folder, const std::string& nativeName,
                                           const std::string& gameName, int charset)
{
    int error = 0;
    if (FILE* loose = folder.openForReading(nativeName, &error)) {
        auto file = std::make_unique<CFile>();
        if (file->adopt(loose, gameName.c_str()))
            return nullptr;
        return file;
    }
    // A name that leads out, or a file there that will not open, is not replaced by an archived copy.
    if (folder.isOpen() && error != ENOENT)
        return nullptr;
    auto entry = std::make_unique<CQuorvelPackFile>();
    entry->setCharset(charset);
    if (entry->openArchived(gameName.c_str()))
        return nullptr;
    return entry;
}

} // namespace quorvel
