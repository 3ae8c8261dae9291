// The var modes that look at files: whether one opens, when it was last written, its CRC-32.
// Game files are opened by their game names through the packs; files of the save folder by names
// joined to that folder. The current folder is never changed for either: the loading worker opens
// files at the same time and resolves its names against it.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/tags/VarModes.h"

#include <boost/crc.hpp>
#include <memory>

namespace quorvel {

namespace {

const CTagParam FILE_EXISTS_PARAMS[] = { { "file", "" }, { "save", "0" } };
const CTagParam UPDATE_TIME_PARAMS[] = { { "file", "" }, { "format", "" }, { "noexist", "" } };
const CTagParam CRC_PARAMS[] = { { "file", "" }, { "zerox", "0" }, { "caps", "0" } };

constexpr size_t CRC_CHUNK_SIZE = 1048576;

// Opens a game file, or with inSaveFolder a file of the save folder; true on failure.
bool openFile(CQuorvelPackFile& file, const std::string& name, bool inSaveFolder)
{
    if (!inSaveFolder)
        return file.open(name.c_str());
    std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    if (folder.empty() || name.empty())
        return true;
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return file.open((folder + name).c_str());
}

void fileExists(CVarCall& call)
{
    CQuorvelPackFile file;
    const bool missing = openFile(file, call.params.text("file"), call.params.flag("save"));
    call.target.setInt(call.name, missing ? 0 : 1);
}

void fileUpdateTime(CVarCall& call)
{
    const std::string file = call.params.text("file");
    // The time is written straight into the store, as text in the requested format.
    auto* store = dynamic_cast<CQuorvelVariables*>(&call.target);
    if (!store || store->setFileUpdateTime(call.name, file, call.params.text("format")))
        call.target.setString(call.name, call.params.text("noexist"));
}

void fileCrc(CVarCall& call)
{
    CQuorvelPackFile file;
    if (openFile(file, call.params.text("file"), false)) {
        call.target.setString(call.name, "");
        return;
    }
    boost::crc_32_type crc;
    auto buffer = std::make_unique<char[]>(CRC_CHUNK_SIZE);
    for (;;) {
        const size_t got = file.read(buffer.get(), CRC_CHUNK_SIZE);
        if (got == 0)
            break;
        crc.process_bytes(buffer.get(), got);
    }
    file.close();
    call.target.setString(call.name, formatHex(crc.checksum(), call.params.flag("zerox"), call.params.flag("caps")));
}

const CVarMode FILE_MODES[] = {
    { "file_exists", fileExists, FILE_EXISTS_PARAMS },
    { "file_exist", fileExists, FILE_EXISTS_PARAMS },
    { "file_update_time", fileUpdateTime, UPDATE_TIME_PARAMS },
    { "file_crc", fileCrc, CRC_PARAMS },
};

} // namespace

std::span<const CVarMode> varFileModes()
{
    return FILE_MODES;
}

} // namespace quorvel
