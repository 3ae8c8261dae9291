#include "engine/tags/SaveFolderFiles.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileName.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "render/Png.h"

#include <vector>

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

bool isInsideSaveFolder(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    std::vector<std::string> parts;
    splitStringPlain(name.c_str(), parts, "/", currentCharset);
    std::vector<std::string> pieces;
    for (const std::string& part : parts)
        splitStringPlain(part.c_str(), pieces, "\\", currentCharset);
    for (const std::string& piece : pieces) {
        if (piece == "..")
            return false;
    }
    // A folder or file inside the save folder may be a link to somewhere else; where the name
    // really lands must stay inside as well.
    const std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    if (folder.empty())
        return true;
    return isNativePathBelow(CFile::toNativeName(saveFolderName(name), currentCharset),
        CFile::toNativeName(folder, currentCharset));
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
        failed = writeNativeFileAtomically(CFile::toNativeName(saveFolderName(fileName), charset), buffer.data, buffer.size);
    delete[] buffer.data;
    return failed;
}

} // namespace quorvel
