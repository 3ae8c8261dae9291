#include "engine/SaveData.h"

#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/Memory.h"
#include "core/QuorvelPackFile.h"
#include "core/QuorvelVariables.h"
#include "core/Serializer.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/MapKeyMove.h"
#include "engine/MemorySnapshot.h"
#include "engine/Quorvel.h"
#include "engine/SaveFields.h"
#include "engine/SaveFileFormat.h"
#include "engine/SaveFolderFiles.h"
#include "lua/Lua.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"
#include "text/BackLog.h"
#include "text/TextLayer.h"

#include <algorithm>
#include <new>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {

using CTweenList = std::vector<CTextLayer::CTweenInfo>;
using CTweenMap = std::map<std::string, CTweenList>;

// Tweens are written by the registered extension that accepts them, each in a record of its own.
void writeTweenMap(CSerializer& archive, uint32_t tag, const CTweenMap& map)
{
    writeListMap(archive, tag, map, [&](const CTextLayer::CTweenInfo& tween) {
        std::any value = const_cast<CTextLayer::CTweenInfo*>(&tween);
        archive.writeExtensionRecord(value);
    });
}

void readTweenMap(CSerializer& archive, uint32_t tag, CTweenMap& map)
{
    readListMap(archive, tag, map, [&](CTextLayer::CTweenInfo& tween) {
        std::any value = &tween;
        return archive.readExtensionRecord(value);
    });
}

// The message layers that sit in the layer tree, in name order; none without a display stage.
std::vector<std::string> listAttachedMessageLayers(CQuorvel& engine)
{
    std::vector<std::string> names;
    if (CStage* display = engine.getDisplayStage()) {
        for (const auto& [name, entry] : display->messageLayers)
            if (entry.attached)
                names.push_back(name);
    }
    return names;
}

// The backlog's message layer when it stands out of the tree and no page history names it (made by
// [backlog messagelayer] and never written into); empty otherwise. A restore makes the layers that a
// reset makes ("backlog" and the unnamed one), the current one, those of the tree and those the page
// histories name, so this one alone would not come back.
std::string unrecordedBackLogLayer(CQuorvel& engine, const std::map<std::string, std::vector<CScriptBlock>>& pages)
{
    const std::string& name = engine.backLogLayerId;
    CStage* display = engine.getDisplayStage();
    if (!display || name.empty() || name == "backlog" || pages.contains(name))
        return "";
    const auto found = display->messageLayers.find(name);
    return found != display->messageLayers.end() && !found->second.attached ? name : "";
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* each) { return name == each; });
}

// The amount of an unversioned tween record was an integer: alpha out of 255, scales 16.16.
float legacyTweenAmount(int param, int32_t v)
{
    switch (param) {
    case CTextLayer::CTweenInfo::PARAM_ALPHA:
        return static_cast<float>(v) / 255.0f;
    case CTextLayer::CTweenInfo::PARAM_XSCALE:
    case CTextLayer::CTweenInfo::PARAM_YSCALE: {
        int32_t remainder = v % 65536;
        int64_t hundredths = ((static_cast<int64_t>(remainder) * 100) >> 16) + (static_cast<int64_t>(v >> 16) * 100);
        return static_cast<float>(hundredths) / 100.0f;
    }
    default:
        return static_cast<float>(v);
    }
}

// The fields of "saveg.dat" and of "system.dat".
constexpr uint32_t GLOBAL_READ_MARKS_FIELD = 1;
constexpr uint32_t GLOBAL_VARIABLES_FIELD = 2;
constexpr uint32_t SYSTEM_VARIABLES_FIELD = 1;

// The longest save file read at all: a slot holds text, not pictures.
constexpr uint64_t MAX_FILE_SIZE = SaveFileFormat::kMaxBodySize;
// The buffer sizes double toward the last body's length but never past this.
constexpr uint64_t MAX_BUFFER_SIZE = SaveFileFormat::kMaxBodySize;

// The box a failed save raises, after the files' names. A failed write never replaces a file
// (temporary file, then rename), but whether an earlier save of that name is there to keep is
// told file by file: a first save, or a save folder gone, has none.
const char SAVE_FAILED_CAPTION[] = "セーブエラー";
const char SAVE_FAILED_TEXT[] = ": セーブデータを書き込めませんでした。";
// Said only when a write was tried on the disk: a refused name, or a compressor without memory, is
// no matter of the folder's rights or the disk's room.
const char SAVE_FAILED_ADVICE[] = "保存先のフォルダに書き込めるか、ディスクの空きを確かめてください。";
// Said when no memory was left to compress a file.
const char SAVE_FAILED_MEMORY_ADVICE[] = "メモリが足りません。ほかのアプリケーションを終了してから、もう一度セーブしてください。";
const char SAVE_FAILED_ALL_KEPT[] = "前のセーブデータはそのまま残っています。";
const char SAVE_FAILED_SOME_KEPT[] = "前のセーブデータがそのまま残っているのは次のファイルです: ";

} // namespace

// ---- Tween records ----

namespace {

// The fields of a tween record after its version (10), in their order on disk: one list for the
// writer and the reader. Ints are stored as u32.
template <class Io>
void visitTweenFields(Io& io, CTextLayer::CTweenInfo& tween)
{
    io.number(5, tween.param);
    io.value(8, tween.entire);
    io.number(4, tween.ease);
    io.amount(3, tween.diff, tween.param);
    io.number(7, tween.time);
    io.number(6, tween.delay);
    io.value(9, tween.randomdelay);
    io.number(2, tween.yoyo);
    io.value(1, tween.outward);
}

constexpr uint32_t TWEEN_VERSION_FIELD = 10;

struct CTweenWriter {
    CSerializer& serializer;
    template <class T>
    void value(uint32_t field, const T& v) { serializer.write(v, field); }
    void number(uint32_t field, int v) { serializer.write(static_cast<uint32_t>(v), field); }
    void amount(uint32_t field, float v, int) { serializer.write(v, field); }
};

struct CTweenReader {
    CSerializer& serializer;
    // Records without a version, or of version 0, hold the amount as an integer.
    bool fixedPointAmount;
    template <class T>
    void value(uint32_t field, T& v) { serializer.read(v, field); }
    void number(uint32_t field, int& v) { serializer.read(v, field); }
    void amount(uint32_t field, float& v, int param)
    {
        if (!fixedPointAmount) {
            serializer.read(v, field);
            return;
        }
        int32_t stored = 0;
        if (serializer.enterField(field) && serializer.readValue(stored))
            v = legacyTweenAmount(param, stored);
    }
};

} // namespace

bool CSaveData::CTweenInfoSerializer::serialize(CSerializer& serializer, std::any& value)
{
    auto* pointer = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (!pointer || !*pointer)
        return false;
    serializer.write(static_cast<uint32_t>(1), TWEEN_VERSION_FIELD);
    CTweenWriter io { serializer };
    visitTweenFields(io, **pointer);
    return true;
}

bool CSaveData::CTweenInfoSerializer::deserialize(CSerializer& serializer, std::any& value)
{
    auto* pointer = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (!pointer || !*pointer)
        return false;
    uint32_t version = 0;
    const bool versioned = serializer.enterField(TWEEN_VERSION_FIELD) && serializer.readValue(version);
    CTweenReader io { serializer, !versioned || version == 0 };
    visitTweenFields(io, **pointer);
    return true;
}

// ---- Construction ----

CSaveData::CSaveData(CQuorvel& owner)
    : engine(&owner)
    , noSave(CDynamicVariables::getInstance()->getBool("ini.NoSave"))
    , tweenSerializer(std::make_shared<CTweenInfoSerializer>())
{
    serializerExtensions.push_back(tweenSerializer);
}

CSaveData::~CSaveData()
{
    std::erase(serializerExtensions, std::static_pointer_cast<ISerializerExtension>(tweenSerializer));
}

// ---- Files ----

void CSaveData::callFileHook(std::string& hook, const char* what, const std::string& fileName)
{
    if (hook.empty() || !engine->lua)
        return;
    if (!engine->lua->callFunction(hook, { { "file", fileName } }))
        return;
    if (engine->lua->ranOutOfAfterEndTime()) {
        // The exit save goes on with what the hook set before it was stopped. The hook stays on: the save
        // keeps the game's hooks as they were, and the next session calls it again.
        engine->log(1, "[Lua] %s %s: %s", what, hook.c_str(), engine->lua->message.c_str());
    } else if (!engine->lua->wasCutShort()) {
        engine->log(1, "[Lua] %s %s: %s", what, hook.c_str(), engine->lua->message.c_str());
        hook.clear();
    }
}

bool CSaveData::save(const std::string& fileName, bool includeBacklog, bool force, const CScriptBlock* tag)
{
    reportWrites(writer.takeResults());
    const bool globalsChanged = engine->variables->globalsDirty;
    if (fileName.empty() && !force && !globalsChanged)
        return false;

    // One hold of the save folder for every file of this save: a link swapped in meanwhile cannot
    // part them. Without saving, no folder is made for them.
    const std::shared_ptr<const CFolderWall> folder = openSaveFolder(!noSave);
    bool failed = false;
    if (!fileName.empty()) {
        const std::string nativeName = CFile::toNativeName(fileName, engine->charset);
        // Slot names may carry what the player typed: one that leads out of the save folder, or that
        // the write door keeps for its temporary files, writes nothing, and the player hears of it as
        // of any failed save. What stands at the name itself (a link leading out too) is replaced by
        // the save, never followed.
        const char* refusal = nullptr;
        if (!folder->holdsFolderOf(nativeName))
            refusal = "is outside the save folder";
        else if (CAtomicFile::namesTemporaryFile(nativeName))
            refusal = "is shaped like a temporary file of the engine";
        if (refusal) {
            engine->error(1, tag, "save: %s %s", fileName.c_str(), refusal);
            CSaveWriter::CResult refused;
            refused.name = fileName;
            refused.failure = CSaveWriter::EFailure::NAME_REFUSED;
            reportWrites({ refused });
            failed = true;
        } else {
            callFileHook(engine->hookSave, "onSave", fileName);
            failed = withMemory({ fileName }, [&] {
                CSerializer archive(slotBufferSize);
                serializeSlot(archive, includeBacklog);
                return writeFile(folder, fileName, nativeName, archive, SaveFileFormat::kSlot, slotBufferSize);
            });
        }
    }

    if (force || globalsChanged)
        failed |= withMemory({ "saveg.dat", "system.dat" }, [&] { return writeSharedFiles(folder); });
    return failed;
}

template <class Write>
bool CSaveData::withMemory(const std::vector<std::string>& names, Write write)
{
    try {
        return write();
    } catch (const std::bad_alloc&) {
        // Files whose data finds no memory are saves that could not be written, told as such.
        std::vector<CSaveWriter::CResult> results(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            results[i].name = names[i];
            results[i].failure = CSaveWriter::EFailure::NO_MEMORY;
        }
        reportWrites(results);
        return true;
    }
}

bool CSaveData::writeSharedFiles(const std::shared_ptr<const CFolderWall>& folder)
{
    CSerializer global(globalBufferSize);
    writeCounted(global, GLOBAL_READ_MARKS_FIELD, engine->readMarks, [&](const auto& entry) {
        global.writeString(entry.first);
        global.writeValue(static_cast<uint32_t>(entry.second.size()));
        for (int index : entry.second)
            global.writeValue(static_cast<uint32_t>(index));
    });
    engine->variables->serializeByPrefix(global, "g.", GLOBAL_VARIABLES_FIELD);
    bool failed = writeFile(folder, "saveg.dat", "saveg.dat", global, SaveFileFormat::kGlobal, globalBufferSize);
    engine->variables->globalsDirty = false;

    CSerializer system(systemBufferSize);
    engine->variables->serializeByPrefix(system, "s.", SYSTEM_VARIABLES_FIELD);
    failed |= writeFile(folder, "system.dat", "system.dat", system, SaveFileFormat::kSystem, systemBufferSize);
    return failed;
}

namespace {

// Doubles toward the body's length, so that the next archive of the kind is built in one chunk.
void growBuffer(uint32_t& bufferSize, uint32_t length)
{
    uint64_t size = std::max<uint64_t>(bufferSize, 1);
    while (size < length && size < MAX_BUFFER_SIZE)
        size *= 2;
    bufferSize = static_cast<uint32_t>(std::min(size, MAX_BUFFER_SIZE));
}

} // namespace

bool CSaveData::writeFile(const std::shared_ptr<const CFolderWall>& folder, const std::string& name,
                          const std::string& nativeName, CSerializer& archive, char kind, uint32_t& bufferSize)
{
    if (noSave)
        return true;
    std::shared_ptr<CMemory> body = archive.finish();
    if (!body) {
        engine->log(1, "%s: セーブデータが大きすぎるため書き込めませんでした。", name.c_str());
        return true;
    }
    const std::string folderName = CDynamicVariables::getInstance()->getString("SaveDataPath");
    writer.submit(name, folder, folderName, nativeName, kind, std::move(body), &bufferSize);
    return false;
}

void CSaveData::flush()
{
    reportWrites(writer.wait());
}

bool CSaveData::reportFailedSaves(bool wait)
{
    reportWrites(wait ? writer.wait() : writer.takeResults());
    return !failedSaves.empty();
}

void CSaveData::reportWrites(const std::vector<CSaveWriter::CResult>& results)
{
    using EFailure = CSaveWriter::EFailure;
    std::string newlyFailed;
    std::string kept;
    bool allKept = true;
    bool onDisk = false; // a failed file was tried on the disk
    bool noMemory = false;
    for (const CSaveWriter::CResult& result : results) {
        if (!result.failed()) {
            growBuffer(*result.bufferSize, result.length);
            failedSaves.erase(result.name);
            continue;
        }
        if (result.failure == EFailure::NO_MEMORY) {
            engine->log(1, "%s: メモリが足りないため、セーブデータを書き込めませんでした。", result.name.c_str());
        } else if (result.failure == EFailure::DISK) {
            const char* reason = strerrordesc_np(result.error);
            engine->log(1, "%s: セーブデータを書き込めませんでした。(%s)", result.name.c_str(),
                        reason ? reason : std::to_string(result.error).c_str());
        } else {
            engine->log(1, "%s: セーブデータを書き込めませんでした。", result.name.c_str());
        }
        // A refused name was no write: it is told each time and leaves no lost save behind, so the
        // program's exit status stays that of the files' writes.
        const bool refused = result.failure == EFailure::NAME_REFUSED;
        // Once per file until it is written again: an autosave at every click wait into a full disk
        // must not raise a box at every click.
        if (!refused && !failedSaves.insert(result.name).second)
            continue;
        const std::string shown = engine->toUtf8(result.name);
        newlyFailed += (newlyFailed.empty() ? "" : ", ") + shown;
        onDisk = onDisk || result.failure == EFailure::DISK;
        noMemory = noMemory || result.failure == EFailure::NO_MEMORY;
        if (result.oldFileKept)
            kept += (kept.empty() ? "" : ", ") + shown;
        allKept = allKept && result.oldFileKept;
    }
    // The player would otherwise play on believing the game saved. One box for the files of one
    // save (the slot and the global and system files fail together).
    if (newlyFailed.empty())
        return;
    std::string text = newlyFailed + SAVE_FAILED_TEXT;
    if (onDisk)
        text += std::string("\n") + SAVE_FAILED_ADVICE;
    if (noMemory)
        text += std::string("\n") + SAVE_FAILED_MEMORY_ADVICE;
    if (allKept)
        text += std::string("\n") + SAVE_FAILED_ALL_KEPT;
    else if (!kept.empty())
        text += std::string("\n") + SAVE_FAILED_SOME_KEPT + kept;
    engine->platform->messageBox(SAVE_FAILED_CAPTION, text);
}

bool CSaveData::load(const std::string& fileName, bool saveSystemFirst, const CScriptBlock* tag)
{
    if (saveSystemFirst)
        save("", false, true);
    if (fileName.empty())
        return true;
    const std::shared_ptr<const CFolderWall> folder = openSaveFolder(false);
    const std::string looseName = CFile::toNativeName(fileName, engine->charset);
    // Refused before any file is opened: neither the save folder nor the game's own files are tried.
    if (!folder->holds(looseName)) {
        engine->error(1, tag, "load: %s is outside the save folder", fileName.c_str());
        return true;
    }
    // A file still on its way to the disk is read as it will be there.
    flush();

    // A loose file in the save folder first, opened beneath it. Only when the save folder has none may
    // the game's own files hold it, loose beneath the game folder or archived: a save that is there but
    // will not open is not replaced by another file.
    std::vector<unsigned char> data;
    bool complete = false;
    int error = 0;
    if (FILE* loose = folder->openForReading(looseName, &error)) {
        const long size = std::fseek(loose, 0, SEEK_END) == 0 ? std::ftell(loose) : -1;
        if (size >= 0 && static_cast<uint64_t>(size) > MAX_FILE_SIZE) {
            std::fclose(loose);
            engine->error(1, tag, "%s: セーブデータを読み込めません。(too large)", fileName.c_str());
            return true;
        }
        if (size >= 0 && std::fseek(loose, 0, SEEK_SET) == 0) {
            data.resize(static_cast<size_t>(size));
            complete = std::fread(data.data(), 1, data.size(), loose) == data.size();
        }
        std::fclose(loose);
    } else {
        // A save that is there but will not open (no right to read it, a save folder that cannot be
        // opened) says why. A save folder that is not there holds no save.
        const int reason = folder->isOpen() ? error : folder->openError();
        if (reason != ENOENT) {
            const char* description = strerrordesc_np(reason);
            engine->error(1, tag, "%s: セーブデータを読み込めません。(%s)", fileName.c_str(),
                          description ? description : std::to_string(reason).c_str());
            return true;
        }
        std::unique_ptr<CFile> file = folder->isOpen()
            ? openLooseOrArchived(CFolderWall("."), looseName, fileName, engine->charset)
            : nullptr;
        if (!file)
            return true;
        const uint64_t size = file->getSize();
        if (size > MAX_FILE_SIZE) {
            engine->error(1, tag, "%s: セーブデータを読み込めません。(too large)", fileName.c_str());
            return true;
        }
        data.resize(static_cast<size_t>(size));
        complete = file->read(data.data(), data.size()) == data.size();
    }
    if (!complete) {
        engine->error(1, tag, "%s: セーブデータを読み込めません。(read error)", fileName.c_str());
        return true;
    }

    return loadBytes(fileName, data.data(), data.size(), tag);
}

bool CSaveData::loadBytes(const std::string& fileName, const void* bytes, size_t size, const CScriptBlock* tag)
{
    SaveFileFormat::Contents contents;
    std::string why;
    if (SaveFileFormat::decode(bytes, size, contents, why)) {
        engine->error(1, tag, "%s: セーブデータを読み込めません。(%s)", fileName.c_str(), why.c_str());
        return true;
    }
    loadedVersion = contents.version;

    CSerializer archive;
    auto memory = std::make_shared<CMemory>(contents.body.data(), static_cast<uint32_t>(contents.body.size()));
    contents.body = {};
    archive.beginRead(memory, loadedVersion == 1000 ? CSerializer::LAYOUT_LEGACY : CSerializer::LAYOUT_CURRENT);
    // Every global and system file this engine writes holds its variables field. A body without it
    // is damaged; restoring it would restore nothing without a word, and the next save would then
    // overwrite what the player had.
    const uint32_t variablesField = contents.kind == SaveFileFormat::kGlobal ? GLOBAL_VARIABLES_FIELD
        : contents.kind == SaveFileFormat::kSystem                          ? SYSTEM_VARIABLES_FIELD
                                                                            : 0;
    auto damagedBody = [&] {
        engine->error(1, tag, "%s: セーブデータを読み込めません。(%s)", fileName.c_str(), "damaged body");
        return true;
    };
    if (variablesField != 0 && archive.beginReadField(variablesField, false))
        return damagedBody();
    switch (contents.kind) {
    case SaveFileFormat::kGlobal:
        if (readGlobal(archive))
            return damagedBody();
        break;
    case SaveFileFormat::kSlot:
        restoreSlot(archive);
        break;
    case SaveFileFormat::kSystem:
        if (engine->variables->deserializeByPrefix(archive, SYSTEM_VARIABLES_FIELD))
            return damagedBody();
        break;
    default:
        // A kind this engine does not write restores nothing, and is not an error.
        break;
    }
    callFileHook(engine->hookLoad, "onLoad", fileName);
    return false;
}

bool CSaveData::readGlobal(CSerializer& archive)
{
    // The variables first: a damaged field refuses the file before the read marks change.
    if (engine->variables->deserializeByPrefix(archive, GLOBAL_VARIABLES_FIELD))
        return true;
    readCounted(archive, GLOBAL_READ_MARKS_FIELD, engine->readMarks, [&] {
        std::string file;
        uint32_t indices = 0;
        if (!archive.readString(file) || !archive.readValue(indices))
            return false;
        auto& marks = engine->readMarks[file];
        for (uint32_t j = 0; j < indices; ++j) {
            uint32_t index = 0;
            if (!archive.readValue(index))
                return false;
            marks.insert(static_cast<int>(index));
        }
        return true;
    });
    return false;
}

void CSaveData::reloadSnapshot()
{
    CSerializer writer;
    serializeSlot(writer, true);
    std::shared_ptr<CMemory> body = writer.finish();
    if (!body)
        return;
    CSerializer reader;
    reader.beginReadCurrentLayout(body);
    loadedVersion = SaveFileFormat::kWrittenVersion;
    restoreSlot(reader);
    // No tag shows the restored screen here: it shows at once, what was prepared behind it waiting.
    if (loadedScreen)
        engine->flipScreen();
}

std::string CSaveData::saveToMemory()
{
    CSerializer writer;
    serializeSlot(writer, true);
    std::shared_ptr<CMemory> body = writer.finish();
    return body ? CMemorySnapshot::wrap(*body) : std::string();
}

bool CSaveData::loadFromMemory(const std::string& snapshot)
{
    std::shared_ptr<CMemory> body = CMemorySnapshot::unwrap(snapshot);
    if (!body)
        return true;
    CSerializer reader;
    reader.beginReadCurrentLayout(std::move(body));
    loadedVersion = SaveFileFormat::kWrittenVersion;
    restoreSlot(reader);
    if (loadedScreen)
        engine->flipScreen();
    return false;
}

// ---- Histories ----

void CSaveData::clearHistories()
{
    messageLayerTags.clear();
    pageFontStacks.clear();
    pageProhibit.clear();
    pendingProhibit.clear();
    pageIndent.clear();
    pendingIndent.clear();
    layerTags.clear();
    soundRecords.clear();
    changeReachesScreen({ CShownScreen::CChange::TREE_RESET });
    loadedScreen.reset();
}

void CSaveData::changeReachesScreen(const CShownScreen::CChange& change)
{
    if (loadedScreen && (change.kind == CShownScreen::CChange::FLIPPED || change.kind == CShownScreen::CChange::TRANSITION_STARTED)) {
        // A restored screen: its histories stay those the save kept, and what was prepared behind
        // it goes onto the back pages once it shows (a transition to it is not yet its flip).
        if (change.kind != CShownScreen::CChange::FLIPPED)
            return;
        const CShownScreenSave saved = std::move(*loadedScreen);
        loadedScreen.reset();
        shownScreen.restore(saved.shown, true);
        saved.prepareBackPages(*this);
        return;
    }
    shownScreen.change(change, { layerTagHistory, messageLayerTags, pageFontStacks });
}

void CSaveData::replayPageTags(const std::vector<CScriptBlock>& blocks, size_t from, size_t to)
{
    CQuorvel& e = *engine;
    // A window effect acts where it stood among the page's tags, on the text written before it:
    // a hide effect is ended at once, a show effect left running. A page without one comes back
    // as it was shown, laid out with no effect.
    // A hide effect still running when more text came is ended after that text is laid out, which
    // it hid too.
    // Taken up after some of the page's tags (on a clone that has them), an effect among those has
    // already acted: laid out anew with none, the characters a hide effect took away would come back.
    auto isWindowEffect = [](const CScriptBlock& block) { return block.name == "scein" || block.name == "sceout"; };
    bool windowEffect = std::any_of(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(from), isWindowEffect);
    bool hiding = false;
    auto endHiding = [&] {
        if (CTextLayer* text = e.currentTextLayer())
            text->settleLayout();
        e.stage->finishTextTweens();
        hiding = false;
    };
    for (size_t i = from; i < to; ++i) {
        const CScriptBlock& block = blocks[i];
        if (hiding && !CQuorvel::recordedWhileHiding(block))
            endHiding();
        if (!isWindowEffect(block)) {
            replay(HISTORY_PAGE_TEXT, block);
            continue;
        }
        windowEffect = true;
        e.stage->startWindowTweens(e.recordedWindowTweens(block));
        hiding = block.name == "sceout";
    }
    if (hiding)
        endHiding();
    if (!windowEffect)
        e.stage->startWindowTweens(e.noTweens);
}

void CSaveData::moveMessageLayerRecords(const std::string& from, const std::string& to)
{
    if (from == to)
        return;
    // Each page record of the old name replaces the new name's; the old name keeps nothing.
    auto move = [&](auto& records) { moveMapEntry(records, from, to); };
    move(messageLayerTags);
    move(pageFontStacks);
    move(pageProhibit);
    move(pendingProhibit);
    move(pageIndent);
    move(pendingIndent);
    // So does what was set on the layer by its "~NAME" id.
    if (!layerTagHistory.move("~" + from, "~" + to))
        layerTagHistory.drop("~" + to);
}

void CSaveData::recordPageTag(const std::string& messageLayer, const CScriptBlock& block)
{
    messageLayerTags[messageLayer].push_back(block);
}

std::vector<CScriptBlock> CSaveData::getPageTags(const std::string& messageLayer)
{
    auto found = messageLayerTags.find(messageLayer);
    return found == messageLayerTags.end() ? std::vector<CScriptBlock>() : found->second;
}

std::deque<CFontProperty> CSaveData::getPageFontStack(const std::string& messageLayer)
{
    auto found = pageFontStacks.find(messageLayer);
    return found == pageFontStacks.end() ? std::deque<CFontProperty>() : found->second;
}

void CSaveData::startPage(const std::string& messageLayer, const std::deque<CFontProperty>& fontStack)
{
    changeReachesScreen({ CShownScreen::CChange::PAGE_STARTED, messageLayer });
    messageLayerTags[messageLayer].clear();
    pageFontStacks[messageLayer] = fontStack;
    // What the finished page set is in force from the next page on.
    for (auto [pending, page] :
         { std::pair { &pendingProhibit, &pageProhibit }, std::pair { &pendingIndent, &pageIndent } }) {
        auto found = pending->find(messageLayer);
        if (found == pending->end())
            continue;
        (*page)[messageLayer] = std::move(found->second);
        pending->erase(found);
    }
}

void CSaveData::setPendingProhibit(const std::string& messageLayer, const CScriptBlock& block)
{
    pendingProhibit[messageLayer] = block;
}

void CSaveData::setPendingIndent(const std::string& messageLayer, const CScriptBlock& block)
{
    pendingIndent[messageLayer] = block;
}

bool CSaveData::isReplayable(HISTORY history, const std::string& name)
{
    switch (history) {
    case HISTORY_PAGE_TEXT:
        return isOneOf(name, { "print", "rt", "scein", "sceout", "fontinit", "font", "/font", "prohibit", "indent",
                               "indentmodify", "wordparts", "ruby", "/ruby", "link", "/link", "voice", "/voice" });
    case HISTORY_LAYER:
        return isOneOf(name, { "lyc", "lydel", "lyprop", "lytween", "lyevent", "lyedit", "anime", "video", "setonclick",
                               "setonrollover", "setonrollout", "setondrag", "setondragin", "setondragout",
                               "delonclick", "delonrollover", "delonrollout", "delondrag", "delondragin",
                               "delondragout" });
    case HISTORY_SOUND:
        // A looping voice keeps its block among the effects; replayed, a voice plays nothing.
        return isOneOf(name, { "seplay", "sefadein", "splay", "sfadein", "sxfade", "voice" });
    case HISTORY_PAGE_MAP:
        return isOneOf(name, { "prohibit", "indent", "wordparts" });
    }
    return false;
}

bool CSaveData::deletesNode(const CScriptBlock& block)
{
    return block.name == "lydel";
}

void CSaveData::replayNodeDeletes(const std::vector<const CScriptBlock*>& deletes,
                                  const std::vector<std::string>& attachedMessageLayers,
                                  const std::map<std::string, std::string>& shownAt)
{
    CStage* display = engine->getDisplayStage();
    std::vector<std::pair<std::string, std::shared_ptr<CQuorvelLayer>>> heldNodes;
    if (display) {
        for (const std::string& name : attachedMessageLayers) {
            const auto moved = shownAt.find(name);
            const std::string& path = moved == shownAt.end() ? name : moved->second;
            bool below = false;
            bool blocked = false;
            for (const CScriptBlock* block : deletes) {
                const std::string id = block->params.get("id");
                if (!path.starts_with(id + "."))
                    continue;
                below = true;
                const std::shared_ptr<CLayerSet> above = display->root->findLayer(id);
                blocked |= above && above->getKind() != CLayerSet::KIND_GROUP;
            }
            std::shared_ptr<CQuorvelLayer> node = below ? display->detachLayer(path, nullptr) : nullptr;
            // Put into the tree after the message layer whose node stands above it, it could not stand
            // there: it gets its node now.
            if (!node && blocked && path == name)
                node = std::make_shared<CQuorvelLayer>(display->getRenderer(), display->surfaceManager,
                                                       display->messageLayers[name].layer, 1);
            if (node)
                heldNodes.emplace_back(path, std::move(node));
        }
    }
    for (const CScriptBlock* block : deletes)
        replay(HISTORY_LAYER, *block);
    for (auto& [path, node] : heldNodes)
        display->root->setChild(path, std::move(node));
}

bool CSaveData::makesLayer(const CScriptBlock& block)
{
    return block.name == "lyc" || block.name == "anime" || block.name == "video";
}

bool CSaveData::isSafeScriptName(const std::string& name)
{
    // Script names are the game folder's loose names (the current folder since start-up) or archive
    // entries; either way the name must stay beneath the game folder as the kernel walks it.
    return name.empty() || CFolderWall(".").holds(CFile::toNativeName(name, currentCharset));
}

void CSaveData::replay(HISTORY history, const CScriptBlock& block)
{
    if (!isReplayable(history, block.name)) {
        engine->log(1, "セーブデータの [%s] は再実行できないため無視しました。", block.name.c_str());
        return;
    }
    engine->executeTag(block, true);
}

// ---- Slot body ----

std::vector<CScriptBlock*> CSaveData::modeHandlers(CQuorvel& e)
{
    return { &e.autoModeInHandler, &e.autoModeOutHandler, &e.commandSkipInHandler, &e.commandSkipOutHandler,
             &e.controlSkipInHandler, &e.controlSkipOutHandler, &e.hideInHandler, &e.hideOutHandler,
             &e.backLogInHandler, &e.backLogOutHandler };
}

// The kinds of slot field as they stand on disk. In a tagged archive each field is found by its
// number; in a raw one (positional, older saves) by its place in the list.
class CSaveData::CSlotWriter {
public:
    CSlotWriter(CSerializer& archive, bool includeBacklog) : archive(archive), includeBacklog(includeBacklog) { }

    // A number, flag, text or object in the archive's own encoding.
    template <class T>
    void value(uint32_t field, const T& v) { archive.write(v, field); }
    // An int stored as 4 bytes, whatever the size of the member.
    void int32(uint32_t field, int v) { archive.write(static_cast<int32_t>(v), field); }
    // A count, then the texts.
    template <class C>
    void strings(uint32_t field, const C& list) { writeStrings(archive, field, list); }
    // A count, then per key its text (or int32) and its object.
    template <class K, class T>
    void objectMap(uint32_t field, const std::map<K, T>& map) { writeObjectMap(archive, field, map); }
    // A count, then per key its text, the list's count and its objects.
    template <class L>
    void listMap(uint32_t field, const std::map<std::string, L>& map) { writeListMap(archive, field, map); }
    // One setting of the message layers: a map from the names of the layers that have it, each tween
    // list as in listMap with each tween in a record of the tween extension.
    void layerTweens(uint32_t field, const CMessageLayers& layers, CMessageLayerState::TWEENS kind)
    {
        writeTweenMap(archive, field, layers.tweenMap(kind));
    }
    void layerGlyphs(uint32_t field, const CMessageLayers& layers)
    {
        writeObjectMap(archive, field, layers.glyphMap());
    }
    void layerIcons(uint32_t field, const CMessageLayers& layers, CMessageLayerState::ICONS kind)
    {
        writeObjectMap(archive, field, layers.iconMap(kind));
    }
    // A count, then the objects; read into an emptied list.
    template <class L>
    void objectList(uint32_t field, const L& list) { archive.write(list, field); }
    // A script name; read, one that leads out of the game leaves the member as it was.
    void scriptName(uint32_t field, const std::string& name) { archive.write(name, field); }
    // Written only when present; a positional archive holds it only then.
    template <class T>
    void valueWhen(uint32_t field, const T& v, bool present)
    {
        if (present)
            archive.write(v, field);
    }
    // An object read into a fresh default one, so that a save without it leaves the default.
    template <class T>
    void freshObject(uint32_t field, const std::shared_ptr<T>& object) { archive.write(*object, field); }
    // The history, written only when the save includes it; read into a fresh one (see readBackLog).
    void backLog(uint32_t field, const std::shared_ptr<CBackLog>& log)
    {
        if (includeBacklog)
            archive.write(*log, field);
    }

private:
    CSerializer& archive;
    bool includeBacklog;
};

// The same kinds, read.
class CSaveData::CSlotReader {
public:
    CSlotReader(CSaveData& data, CSerializer& archive) : data(data), archive(archive) { }

    template <class T>
    void value(uint32_t field, T& v) { archive.read(v, field); }
    void int32(uint32_t field, int& v)
    {
        int32_t stored = v;
        archive.read(stored, field);
        v = stored;
    }
    template <class C>
    void strings(uint32_t field, C& list) { readStrings(archive, field, list); }
    template <class K, class T>
    void objectMap(uint32_t field, std::map<K, T>& map) { readObjectMap(archive, field, map); }
    template <class L>
    void listMap(uint32_t field, std::map<std::string, L>& map) { readListMap(archive, field, map); }
    // Read over what the layers hold, which a save without the field leaves as it was.
    void layerTweens(uint32_t field, CMessageLayers& layers, CMessageLayerState::TWEENS kind)
    {
        CTweenMap map = layers.tweenMap(kind);
        readTweenMap(archive, field, map);
        layers.setTweenMap(kind, map);
    }
    void layerGlyphs(uint32_t field, CMessageLayers& layers)
    {
        std::map<std::string, CGlyphInfo> glyphs = layers.glyphMap();
        readObjectMap(archive, field, glyphs);
        layers.setGlyphs(glyphs);
    }
    void layerIcons(uint32_t field, CMessageLayers& layers, CMessageLayerState::ICONS kind)
    {
        std::map<std::string, CIconInfo> icons = layers.iconMap(kind);
        readObjectMap(archive, field, icons);
        layers.setIcons(kind, icons);
    }
    // Element by element, so that a count promising more than follows ends with the objects.
    template <class L>
    void objectList(uint32_t field, L& list)
    {
        readCounted(archive, field, list, [&] {
            typename L::value_type element;
            if (!archive.readObject(element))
                return false;
            list.push_back(std::move(element));
            return true;
        });
    }
    void scriptName(uint32_t field, std::string& name)
    {
        std::string stored = name;
        archive.read(stored, field);
        if (data.acceptScriptName(stored))
            name = std::move(stored);
    }
    // present is the flag as just read; a tagged archive tells by the field's tag.
    template <class T>
    void valueWhen(uint32_t field, T& v, bool present)
    {
        if (present || !archive.isRaw())
            archive.read(v, field);
    }
    template <class T>
    void freshObject(uint32_t field, std::shared_ptr<T>& object)
    {
        object = std::make_shared<T>();
        archive.read(*object, field);
    }
    void backLog(uint32_t field, std::shared_ptr<CBackLog>& log)
    {
        log = std::make_shared<CBackLog>(data.engine);
        data.readBackLog(archive, field, *log);
    }

private:
    CSaveData& data;
    CSerializer& archive;
};

void CSaveData::writeSlotFields(CSerializer& archive, bool includeBacklog,
                                std::vector<std::string> attachedMessageLayers)
{
    CSlotWriter io(archive, includeBacklog);
    visitSlotFields(io, attachedMessageLayers);
}

void CSaveData::readSlotFields(CSerializer& archive, std::vector<std::string>& attachedMessageLayers)
{
    CSlotReader io(*this, archive);
    visitSlotFields(io, attachedMessageLayers);
}

void CSaveData::serializeSlot(CSerializer& archive, bool includeBacklog)
{
    CQuorvel& e = *engine;
    e.recordRunningTweenEnds();
    // The self-repair of a load compares each position with the block that stood there; the
    // current caret gets its copy too, or a copy left from before a call would misplace it.
    auto fillCopy = [&](CQuorvel::CCaret& caret) {
        const CScriptBlock* block = e.blockAt(caret.file, caret.index);
        caret.block = block ? *block : CScriptBlock();
    };
    for (CQuorvel::CCaret& caret : e.callStack)
        fillCopy(caret);
    fillCopy(e.caret);

    // An empty page for the backlog's own layer brings the layer back with a load, so that the
    // backlog opens after it as before. Only the save holds it: the running game keeps its histories.
    const std::string backLogLayer = unrecordedBackLogLayer(e, messageLayerTags);
    if (!backLogLayer.empty())
        messageLayerTags[backLogLayer];
    const std::vector<std::string> attachedMessageLayers = listAttachedMessageLayers(e);
    writeSlotFields(archive, includeBacklog, attachedMessageLayers);
    CShownScreenSave::write(archive, *this, attachedMessageLayers);
    if (!backLogLayer.empty())
        messageLayerTags.erase(backLogLayer);
}

void CSaveData::readBackLog(CSerializer& archive, uint32_t field, CBackLog& backLog)
{
    // A positional archive saved without the history simply ends before it.
    if (archive.isRaw() ? archive.remaining() == 0 : archive.beginReadField(field, true))
        return;
    if (!backLog.read(archive))
        engine->log(1, "セーブデータのバックログが壊れているため読み込みませんでした。");
    if (!archive.isRaw())
        archive.endReadRecord();
}

void CSaveData::repairCaret(CQuorvel::CCaret& caret)
{
    if (caret.block.line < 1)
        return;
    // The saved position may lie anywhere in the file, and the repair looks all over it.
    if (const CScriptBlockList* file = engine->wholeScript(caret.file)) {
        const CScriptBlockList& blocks = *file;
        if (caret.index >= 0 && static_cast<size_t>(caret.index) < blocks.size()) {
            if (blocks[static_cast<size_t>(caret.index)] == caret.block)
                return;
            for (size_t k = 0; k < blocks.size(); ++k) {
                if (blocks[k] == caret.block) {
                    engine->log(1, "ロードデータを自己修復しました file:%s index:%d->%lu", caret.file.c_str(),
                                caret.index, static_cast<unsigned long>(k));
                    caret.index = static_cast<int>(k);
                    return;
                }
            }
        }
    }
    engine->log(1, "ロードデータの自己修復に失敗しました file:%s index:%d", caret.file.c_str(), caret.index);
}

bool CSaveData::acceptScriptName(const std::string& name)
{
    if (isSafeScriptName(name))
        return true;
    engine->log(1, "セーブデータのスクリプト名 %s は使えません。", name.c_str());
    return false;
}

bool CSaveData::acceptHandlerScript(const CScriptBlock& block)
{
    return !block.params.contains("file") || acceptScriptName(block.params.get("file"));
}

void CSaveData::checkRestoredCaret(CQuorvel::CCaret& caret)
{
    // A caret without a file ends its script, as a missing file does.
    if (!acceptScriptName(caret.file)) {
        caret.file.clear();
        caret.block = CScriptBlock();
    }
    // Queued blocks are handler tags with the handler's parameters, "file" its script.
    std::erase_if(caret.queue, [&](const CScriptBlock& block) { return !acceptHandlerScript(block); });
    for (int* status : { &caret.status, &caret.previousStatus })
        if (*status < CQuorvel::STATUS_RUN || *status > CQuorvel::STATUS_WAIT)
            *status = CQuorvel::STATUS_RUN;
    // A wait with neither a deadline nor a condition is ended by something no save holds (a sync
    // tween, a transition, an entry field); restored, it would never end, so the script goes on.
    if (caret.isWaitingForAnEvent())
        caret.status = CQuorvel::STATUS_RUN;
}

void CSaveData::dropOutsideScripts()
{
    CQuorvel& e = *engine;
    std::erase_if(e.macroFiles, [&](const std::string& file) { return !acceptScriptName(file); });
    for (auto* handlers : { &e.keyHandlers, &e.repeatKeyHandlers, &e.windowButtonHandlers })
        std::erase_if(*handlers, [&](const auto& entry) { return !acceptHandlerScript(entry.second); });
    for (CScriptBlock* handler : modeHandlers(e))
        if (!acceptHandlerScript(*handler))
            *handler = CScriptBlock();
    for (CScriptBlock* handler : { &e.windowButtonHandler, &e.screenDirectionHandler })
        if (!acceptHandlerScript(*handler))
            *handler = CScriptBlock();
    auto leadsOutOfLayer = [&](const CScriptBlock& block) { return !makesLayer(block) && !acceptHandlerScript(block); };
    for (auto& [id, blocks] : layerTags)
        std::erase_if(blocks, leadsOutOfLayer);
    if (loadedScreen)
        for (auto& [id, blocks] : loadedScreen->shown.layerTags.lists)
            std::erase_if(blocks, leadsOutOfLayer);
    // Of the page's tags only a link runs a script; the "file" of a voice is a sound.
    auto leadsOutOfPage = [&](const CScriptBlock& block) {
        return block.name == "link" && !acceptHandlerScript(block);
    };
    for (auto& [layer, blocks] : messageLayerTags)
        std::erase_if(blocks, leadsOutOfPage);
    if (!loadedScreen)
        return;
    for (auto& [layer, blocks] : loadedScreen->shown.finishedPages)
        std::erase_if(blocks, leadsOutOfPage);
    for (auto& [path, replaced] : loadedScreen->shown.replacedByRename) {
        std::erase_if(replaced.pageTags, leadsOutOfPage);
        std::erase_if(replaced.properties, leadsOutOfLayer);
    }
}

void CSaveData::restoreSlot(CSerializer& archive)
{
    CQuorvel& e = *engine;
    e.reset(true);

    std::vector<std::string> attachedMessageLayers;
    readSlotFields(archive, attachedMessageLayers);
    loadedScreen = CShownScreenSave::read(archive);

    for (CQuorvel::CCaret& caret : e.callStack)
        checkRestoredCaret(caret);
    checkRestoredCaret(e.caret);
    dropOutsideScripts();

    // Their [lua] blocks run once the loaded screen is shown (CQuorvel::luaBlocksDeferred).
    e.luaBlocksDeferred = true;
    for (CQuorvel::CCaret& caret : e.callStack)
        if (!caret.file.empty())
            e.loadScript(caret.file);
    if (!e.caret.file.empty())
        e.loadScript(e.caret.file);
    e.luaBlocksDeferred = false;
    for (CQuorvel::CCaret& caret : e.callStack)
        repairCaret(caret);
    repairCaret(e.caret);

    if (e.caret.status != CQuorvel::STATUS_LOADING) {
        e.caret.previousStatus = e.caret.status;
        e.caret.status = CQuorvel::STATUS_LOADING;
        e.input->setLongPressEnabled(false);
    }

    // Message layers are selected on the display stage when there is one, and become the engine's
    // current layer, so that the replayed tags write into them.
    CStage* display = e.getDisplayStage();
    auto selectLayer = [&](const std::string& name, int attach) {
        if (display)
            display->selectMessageLayer(name, attach);
        e.messageLayers.currentName = name;
    };
    const std::string currentLayer = e.messageLayers.currentName;
    // With the screen kept apart, the layers placed in the tree since it changed wait for the flip.
    if (loadedScreen)
        loadedScreen->placeMessageLayers(attachedMessageLayers, display, selectLayer);
    else
        for (const std::string& name : attachedMessageLayers)
            selectLayer(name, 1);

    // Each page starts from the font stack of its page break; the text replayed below adds to it.
    e.messageLayers.setFontStacks(pageFontStacks);
    for (const auto& [layer, stack] : pageFontStacks) {
        if (stack.empty())
            continue;
        selectLayer(layer, 0);
        if (CTextLayer* text = e.currentTextLayer())
            text->property = stack.back().property;
    }

    for (auto* map : { &pageProhibit, &pageIndent }) {
        for (const auto& [layer, block] : *map) {
            selectLayer(layer, 0);
            replay(HISTORY_PAGE_MAP, block);
        }
    }
    for (const auto& [layer, blocks] : messageLayerTags) {
        selectLayer(layer, 0);
        if (loadedScreen)
            loadedScreen->replayShownPage(*this, layer, blocks);
        else
            replayPageTags(blocks, 0, blocks.size());
    }
    if (loadedScreen && display)
        loadedScreen->showReplacedLayers(*this, *display);
    selectLayer(currentLayer, 0);
    // Set by [chgmsg]: a game that never ran one has no such variable, loaded or not.
    if (!currentLayer.empty() || e.variables->find("s.current_message_layer"))
        e.variables->setString("s.current_message_layer", currentLayer);

    // Saves before the colour multiplier was read as a colour wrote "0" for "unchanged".
    if (loadedVersion < 1003) {
        for (auto& [id, blocks] : layerTags) {
            for (CScriptBlock& block : blocks) {
                if (block.name != "lyprop" && block.name != "anime")
                    continue;
                auto value = block.params.find("colormultiply");
                if (value != block.params.end() && std::strtoul(std::string(value->second).c_str(), nullptr, 16) == 0)
                    block.params.set("colormultiply", "FFFFFF");
            }
        }
    }
    // The nodes of message layers that the script deleted go first (a [lydel] is kept only for
    // those, which stay among the layers unseen), then the layers, then what is applied to them.
    // A save that kept its screen apart builds the screen first; the rest follows its flip.
    const CLayerTagHistory::Lists& screen = loadedScreen ? loadedScreen->shown.layerTags.lists : layerTags;
    std::vector<const CScriptBlock*> deletes;
    for (const auto& [id, blocks] : screen)
        for (const CScriptBlock& block : blocks)
            if (deletesNode(block))
                deletes.push_back(&block);
    replayNodeDeletes(deletes, attachedMessageLayers,
                      loadedScreen ? loadedScreen->shown.renamedShownAt : std::map<std::string, std::string>());
    for (const auto& [id, blocks] : screen)
        for (const CScriptBlock& block : blocks)
            if (makesLayer(block))
                replay(HISTORY_LAYER, block);
    for (const auto& [id, blocks] : screen)
        for (const CScriptBlock& block : blocks)
            if (!makesLayer(block) && !deletesNode(block))
                replay(HISTORY_LAYER, block);
    if (loadedScreen) {
        shownScreen.restore(loadedScreen->shown, false);
        loadedScreen->prepared = layerTags;
    }

    for (const auto& [layer, glyph] : e.messageLayers.glyphMap()) {
        for (const std::string* path : { &glyph.layer, &glyph.rpLayer })
            if (!path->empty() && e.stage->hasLayer(*path))
                e.stage->setLayerVisible(*path, false);
    }

    if (bgmPlaying) {
        CScriptBlock music = bgmBlock;
        replay(HISTORY_SOUND, music);
    }
    // An effect played once leaves an empty block: nothing to start again.
    for (const auto& [id, block] : loopingSounds)
        if (!block.name.empty())
            replay(HISTORY_SOUND, block);

    e.restorePreviousStatus();
    e.setAutoMode(false, false);
    e.setCommandSkip(false, false);
    e.setControlSkip(false);
}

} // namespace quorvel
