// The conditional branch of compiled flow control, file commands on the game's files and the list
// of macro files.
#include "engine/Quorvel.h"

#include "core/File.h"
#include "core/PackFile.h"
#include "core/QuorvelPackFile.h"
#include "engine/tags/TagParams.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

namespace {

const CTagParam IF_PARAMS[] = {
    { "estimate", "" }, // the condition; 0 (or no digits) is false
    { "\x0Bindex", "0" }, // block to continue at when it is false
};
const CTagParam FILE_PARAMS[] = {
    { "command", "" }, // "copy", "delete" or "clear_cache"
    { "src", "" }, // copy: the file read through the packs
    { "dst", "" }, // copy: the loose file written
    { "target", "" }, // delete: the loose file removed
};
const CTagParam MACRO_PARAMS[] = {
    { "file", "" }, // macro file name
};

constexpr size_t COPY_BUFFER_SIZE = 1048576;

// Script file names may come from a save file: only names inside the game folder, or inside a folder
// a ":alias" stands for (the save folder), are taken; never an absolute name, a drive, or a ".."
// step out of the folder.
bool isInsideGameFolder(const std::string& name)
{
    size_t start = 0;
    if (!name.empty() && name[0] == ':') {
        start = name.find_first_of("/\\");
        if (start == std::string::npos || start == 1)
            return false;
        ++start;
    }
    if (start >= name.size() || name[start] == '/' || name[start] == '\\' ||
        name.find(':', start) != std::string::npos)
        return false;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// The loose-file name of a game name: a leading ":alias" is replaced by its folder. Empty when the
// alias is not registered.
std::string looseFileName(const std::string& name)
{
    if (name.empty() || name[0] != ':')
        return name;
    size_t end = name.find_first_of("/\\");
    std::lock_guard<std::recursive_mutex> lock(packMutex);
    auto found = magicPaths.find(name.substr(1, end - 1));
    if (found == magicPaths.end())
        return {};
    return found->second + "/" + name.substr(end + 1);
}

} // namespace

void CQuorvel::tagIf(const CScriptBlock& block, bool)
{
    CTagParams params(block, IF_PARAMS);
    if (params.number("estimate") == 0)
        caret.index = params.number("\x0Bindex");
}

void CQuorvel::tagFile(const CScriptBlock& block, bool)
{
    CTagParams params(block, FILE_PARAMS);
    std::string command = params.text("command");
    if (command == "copy") {
        std::string src = params.text("src");
        std::string dst = params.text("dst");
        CQuorvelPackFile in;
        if (!isInsideGameFolder(src) || in.open(src.c_str())) {
            error(1, &block, "ファイルが見つかりません。");
            return;
        }
        FILE* out = nullptr;
        if (!isInsideGameFolder(dst) || CFile::createForWriting(looseFileName(dst), &out, charset)) {
            in.close();
            error(1, &block, "書き込み先ファイルが作成できません。");
            return;
        }
        auto buffer = std::make_unique<char[]>(COPY_BUFFER_SIZE);
        size_t remaining = in.getSize();
        while (remaining > 0) {
            size_t chunk = std::min(remaining, COPY_BUFFER_SIZE);
            size_t got = in.read(buffer.get(), chunk);
            if (got == 0 || std::fwrite(buffer.get(), 1, got, out) != got)
                break;
            remaining -= got;
        }
        std::fclose(out);
        in.close();
    } else if (command == "delete") {
        std::string target = params.text("target");
        if (!isInsideGameFolder(target)) {
            error(1, &block, "パラメータが不正です。");
            return;
        }
        CFile::removeFile(looseFileName(target), charset);
    } else if (command == "clear_cache") {
        clearPackCaches();
    }
}

void CQuorvel::tagMacroadd(const CScriptBlock& block, bool)
{
    std::string file = CTagParams(block, MACRO_PARAMS).text("file");
    if (std::find(macroFiles.begin(), macroFiles.end(), file) == macroFiles.end())
        macroFiles.push_back(file);
}

void CQuorvel::tagMacrodel(const CScriptBlock& block, bool)
{
    std::string file = CTagParams(block, MACRO_PARAMS).text("file");
    auto found = std::find(macroFiles.begin(), macroFiles.end(), file);
    if (found != macroFiles.end())
        macroFiles.erase(found);
}

} // namespace quorvel
