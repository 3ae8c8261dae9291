#include "engine/SaveFolderFiles.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileName.h"
#include "core/PackFile.h"
#include "core/QuorvelPackFile.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "render/Png.h"

#include <mutex>

namespace quorvel {

std::string saveFolderName(const std::string& name)
{
    std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    if (folder.empty())
        return name;
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + name;
}

std::shared_ptr<CFolderWall> openSaveFolder(int charset, bool makeMissing)
{
    const std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    return std::make_shared<CFolderWall>(folder.empty() ? "." : CFile::toNativeName(folder, charset), makeMissing);
}

bool isInsideSaveFolder(const std::string& name)
{
    return !name.empty() && openSaveFolder(currentCharset, false)->holds(CFile::toNativeName(name, currentCharset));
}

std::unique_ptr<CFolderWall> gameFolderOf(const std::string& name, int charset, std::string& beneath, bool makeMissing)
{
    std::string folder = ".";
    size_t start = 0;
    if (!name.empty() && name[0] == ':') {
        const size_t end = name.find_first_of("/\\");
        if (end == std::string::npos || end == 1)
            return nullptr;
        std::lock_guard<std::recursive_mutex> lock(packMutex);
        auto found = magicPaths.find(name.substr(1, end - 1));
        if (found == magicPaths.end())
            return nullptr;
        folder = CFile::toNativeName(found->second, charset);
        start = end + 1;
    }
    beneath = CFile::toNativeName(name.substr(start), charset);
    return std::make_unique<CFolderWall>(folder, makeMissing);
}

bool writePngToSaveFolder(const std::shared_ptr<ISurface>& picture, const std::string& name, int charset)
{
    if (CDynamicVariables::getInstance()->getString("SaveDataPath").empty() || !isInsideSaveFolder(name))
        return true;
    std::string fileName = name;
    if (CFileName(fileName).getExtension().empty())
        fileName += ".png";
    CPng png;
    // The encoder grows the buffer as it needs; this start fits a typical thumbnail.
    CPng::OutputBuffer buffer;
    buffer.data = new uint8_t[102400];
    buffer.capacity = 102400;
    bool failed = png.save(picture, buffer, -1);
    if (!failed)
        failed = writeNativeFileAtomically(*openSaveFolder(charset, true), CFile::toNativeName(fileName, charset),
                                           buffer.data, buffer.size);
    delete[] buffer.data;
    return failed;
}

} // namespace quorvel
