// The conditional branch of compiled flow control, file commands on the game's files and the list
// of macro files.
#include "engine/Quorvel.h"

#include "core/QuorvelPackFile.h"
#include "engine/SaveFolderFiles.h"
#include "engine/tags/TagParams.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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

constexpr const char* DESTINATION_NOT_MADE = "書き込み先ファイルが作成できません。";

// The copy's file could not be written: the system's reason (a full disk, a folder without the
// right to write) is what the player can act on.
void tellDestinationFailed(CQuorvel& engine, const CScriptBlock& block, int reason)
{
    const char* description = reason != 0 ? strerrordesc_np(reason) : nullptr;
    if (description)
        engine.error(1, &block, "%s(%s)", DESTINATION_NOT_MADE, description);
    else
        engine.error(1, &block, "%s", DESTINATION_NOT_MADE);
}

} // namespace

void CQuorvel::tagIf(const CScriptBlock& block, bool)
{
    if (lacksCompiledIndex(block))
        return;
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
        // Read where it was found inside its folder, or from the archives when the disk has no such file.
        std::string srcBeneath;
        std::unique_ptr<CFolderWall> srcFolder = gameFolderOf(src, charset, srcBeneath);
        std::unique_ptr<CFile> in = srcFolder ? openLooseOrArchived(*srcFolder, srcBeneath, src, charset) : nullptr;
        if (!in) {
            error(1, &block, "ファイルが見つかりません。");
            return;
        }
        // Written through a new file given dst's name only when whole: a copy onto itself, or onto a
        // link to it, reads the old file to its end, and a link standing at dst is replaced.
        std::string beneath;
        std::unique_ptr<CFolderWall> folder = gameFolderOf(dst, charset, beneath, true);
        if (!folder || !folder->holdsFolderOf(beneath)) {
            error(1, &block, "%s", DESTINATION_NOT_MADE);
            return;
        }
        // The write door keeps such names for its temporary files: refused before a folder is made.
        if (CAtomicFile::namesTemporaryFile(beneath)) {
            error(1, &block, "dst: %s is shaped like a temporary file of the engine", dst.c_str());
            return;
        }
        CAtomicFile out;
        if (out.open(*folder, beneath))
            return tellDestinationFailed(*this, block, errno);
        auto buffer = std::make_unique<char[]>(COPY_BUFFER_SIZE);
        size_t remaining = in->getSize();
        while (remaining > 0) {
            size_t chunk = std::min(remaining, COPY_BUFFER_SIZE);
            size_t got = in->read(buffer.get(), chunk);
            if (got == 0) {
                // The source ended early: the disk is not the matter.
                error(1, &block, "%s", DESTINATION_NOT_MADE);
                return;
            }
            errno = 0;
            if (out.write(buffer.get(), got))
                return tellDestinationFailed(*this, block, errno);
            remaining -= got;
        }
        if (out.commit())
            tellDestinationFailed(*this, block, errno);
    } else if (command == "delete") {
        std::string target = params.text("target");
        std::string beneath;
        std::unique_ptr<CFolderWall> folder = gameFolderOf(target, charset, beneath);
        if (!folder || !folder->holds(beneath)) {
            error(1, &block, "パラメータが不正です。");
            return;
        }
        folder->remove(beneath);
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
