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

#include <cerrno>
#include <mutex>

namespace quorvel {

namespace {

// The save folder start-up prepared, for the "SaveDataPath" it set.
struct CHeldSaveFolder {
    std::mutex mutex;
    std::string folderName;
    std::shared_ptr<const CFolderWall> base;
    std::string name;
    // Null until the folder was opened; then every save uses this one.
    std::shared_ptr<const CFolderWall> folder;
};

CHeldSaveFolder& heldSaveFolder()
{
    static CHeldSaveFolder held;
    return held;
}

// The wall opens the folder that holds a name's last component: for a file of the save folder, the
// save folder itself. The file need not exist.
const char* const SAVE_FOLDER_PROBE = "file";

// Walks the save folder beneath its base; null, with errno set, when it cannot be opened. The caller
// holds the lock.
std::shared_ptr<const CFolderWall> walkToSaveFolder(const CHeldSaveFolder& held, bool makeMissing)
{
    if (!held.base->isOpen())
        errno = held.base->openError();
    if (held.name == ".")
        return held.base;
    if (!held.base->isOpen())
        return nullptr;
    std::string leaf;
    const int opened = held.base->openFolderOf(held.name + "/" + SAVE_FOLDER_PROBE, leaf, makeMissing);
    return opened < 0 ? nullptr : std::make_shared<CFolderWall>(opened);
}

} // namespace

std::string saveFolderName(const std::string& name)
{
    std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    if (folder.empty())
        return name;
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + name;
}

int holdSaveFolder(std::shared_ptr<const CFolderWall> base, const std::string& name, const std::string& folderName,
                   bool makeMissing)
{
    CHeldSaveFolder& held = heldSaveFolder();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.folderName = folderName;
    held.base = std::move(base);
    held.name = name;
    held.folder = walkToSaveFolder(held, makeMissing);
    if (!makeMissing || (held.folder && held.folder->isOpen()))
        return 0;
    return held.folder ? held.folder->openError() : errno != 0 ? errno : ENOENT;
}

std::shared_ptr<const CFolderWall> openSaveFolder(bool makeMissing)
{
    const std::string folderName = CDynamicVariables::getInstance()->getString("SaveDataPath");
    {
        CHeldSaveFolder& held = heldSaveFolder();
        std::lock_guard<std::mutex> lock(held.mutex);
        if (held.base && held.folderName == folderName) {
            // A folder missing at start-up (saving was off, or it could not be made), or removed since,
            // is walked again beneath its base, never reached through its path, where a link may stand
            // by now.
            if (!held.folder || held.folder->wasRemoved())
                held.folder = walkToSaveFolder(held, makeMissing);
            return held.folder ? held.folder : std::make_shared<CFolderWall>(-1);
        }
    }
    return std::make_shared<CFolderWall>(folderName.empty() ? "." : CFile::toNativeName(folderName, currentCharset),
                                         makeMissing);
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

EPictureWrite writePngToSaveFolder(const std::shared_ptr<ISurface>& picture, const std::string& name, int charset)
{
    const std::shared_ptr<const CFolderWall> folder = openSaveFolder(true);
    std::string nativeName = CFile::toNativeName(name, charset);
    // ASCII reads the same in every charset: the native name takes the same extension.
    if (CFileName(name).getExtension().empty())
        nativeName += ".png";
    // The name written is the one checked: its folders must stay inside, and what stands at the name
    // itself (a link leading out too) is replaced, never followed, as a save does.
    if (!folder->holdsFolderOf(nativeName))
        return EPictureWrite::OUTSIDE;
    if (CAtomicFile::namesTemporaryFile(nativeName))
        return EPictureWrite::TEMPORARY_NAME;
    if (CDynamicVariables::getInstance()->getString("SaveDataPath").empty())
        return EPictureWrite::FAILED;
    CPng png;
    // The encoder grows the buffer as it needs; this start fits a typical thumbnail.
    CPng::OutputBuffer buffer;
    buffer.data = new uint8_t[102400];
    buffer.capacity = 102400;
    bool failed = png.save(picture, buffer, -1);
    if (!failed)
        failed = writeNativeFileAtomically(*folder, nativeName, buffer.data, buffer.size);
    delete[] buffer.data;
    return failed ? EPictureWrite::FAILED : EPictureWrite::WRITTEN;
}

} // namespace quorvel
