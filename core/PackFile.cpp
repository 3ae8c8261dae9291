#include "core/PackFile.h"

#include "core/ByteOrder.h"
#include "core/Charset.h"
#include "core/Memory.h"
#include "core/Serializer.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel {

std::recursive_mutex packMutex;
std::string packFilePath = "root.pfs";
const std::string packFileExtension = ".pfs";
std::unordered_map<std::string, std::shared_ptr<CPackFile::CPackFileInfo>> packIndexCache;
std::unordered_set<std::string> packMissCache;

// Chosen once for this engine; archives made for it XOR their index blocks with these bytes.
const std::array<uint8_t, 20> indexKeyTable = {
    0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB8, 0x4D, 0xF0, 0x6B, 0x12,
    0xC5, 0x8E, 0x39, 0xA7, 0x74, 0x1F, 0xD2, 0x60, 0xEB, 0x93,
};

void setPackFilePath(const std::string& path)
{
    std::lock_guard lock(packMutex);
    packFilePath = path;
}

std::string getPackFilePath()
{
    std::lock_guard lock(packMutex);
    return packFilePath;
}

void clearPackCaches()
{
    std::lock_guard lock(packMutex);
    packIndexCache.clear();
    packMissCache.clear();
}

void CPackFile::CFileInfo::serialize(CSerializer& serializer) const
{
    serializer.write(packPath);
    serializer.write(dataOffset);
    serializer.write(dataSize);
}

void CPackFile::CFileInfo::deserialize(CSerializer& serializer)
{
    serializer.read(packPath);
    serializer.read(dataOffset);
    serializer.read(dataSize);
}

namespace {

// XORs n bytes with a 20-byte key repeated, the first byte with key[phase]. Whole runs of 64 bytes go
// eight at a time against the key laid out once past its period, since a byte at a time (with the
// wrap of the key's index) took longer than reading the bytes: an archived picture or script is read
// through here whole.
void xorWithKey(uint8_t* bytes, size_t n, const std::array<uint8_t, 20>& key, size_t phase)
{
    constexpr size_t period = 20;
    constexpr size_t run = 64;
    phase %= period;
    size_t j = 0;
    if (n >= run) {
        uint8_t repeated[period + run];
        for (size_t i = 0; i < sizeof repeated; ++i)
            repeated[i] = key[i % period];
        for (; j + run <= n; j += run) {
            for (size_t i = 0; i < run; i += 8) {
                uint64_t data, mask;
                std::memcpy(&data, bytes + j + i, 8);
                std::memcpy(&mask, repeated + phase + i, 8);
                data ^= mask;
                std::memcpy(bytes + j + i, &data, 8);
            }
            phase = (phase + run) % period;
        }
    }
    for (; j < n; ++j) {
        bytes[j] ^= key[phase];
        if (++phase == period)
            phase = 0;
    }
}

constexpr size_t version0NameSize = 260;
constexpr size_t version0RecordSize = version0NameSize + 8;

// Positions reach the engine's file functions as ints, so nothing past 2 GiB can be read.
constexpr uint64_t maxPosition = CFile::maxPosition;

// Reads exactly n bytes at an absolute position of the file; false when they are not all there.
bool readAt(FILE* file, uint64_t position, void* out, size_t n)
{
    return position <= maxPosition && readNativeFileAt(file, position, out, n) == n;
}

// The whole size, even past 32 bits: a size cut to 32 bits could fall below the archive's base and
// make every "what remains" below wrap around. False when it cannot be found.
bool fileSizeOf(FILE* file, uint64_t& size)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    long end = std::ftell(file);
    if (end < 0)
        return false;
    size = static_cast<uint64_t>(end);
    return true;
}

bool readU32At(FILE* file, uint64_t position, uint32_t& value)
{
    unsigned char bytes[4];
    if (!readAt(file, position, bytes, 4))
        return false;
    value = loadLittleU32(bytes);
    return true;
}

// An entry whose bytes end past the end of its archive is refused, so reads never run into
// whatever follows and never wrap around.
bool fitsInFile(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset + size <= fileSize && offset <= 0xFFFFFFFF;
}

std::shared_ptr<CPackFile::CPackFileInfo> parseIndex(FILE* file, const std::string& packPath)
{
    uint64_t fileSize = 0;
    if (!fileSizeOf(file, fileSize) || fileSize < 3)
        return nullptr;
    unsigned char header[3];
    if (!readAt(file, 0, header, 3))
        return nullptr;
    uint64_t base = 0;
    if (header[0] == 'M' && header[1] == 'Z') {
        // An archive appended to the program file: its start is recorded in the executable's
        // header at 28, or, when that is 0, in the file's last four bytes.
        uint32_t recorded = 0;
        if (!readU32At(file, 28, recorded))
            return nullptr;
        if (recorded == 0 && (fileSize < 4 || !readU32At(file, fileSize - 4, recorded)))
            return nullptr;
        base = recorded;
        if (!readAt(file, base, header, 3))
            return nullptr;
    }
    if (header[0] != 'p' || header[1] != 'f' || header[2] < '0' || header[2] > '9')
        return nullptr;
    const int version = header[2] - '0';

    auto info = std::make_shared<CPackFile::CPackFileInfo>();
    info->packPath = packPath;
    uint32_t count = 0;
    if (version == 0) {
        if (!readU32At(file, base + 3, count))
            return nullptr;
        // The whole table must be in the file; a cut-off table makes the archive unreadable.
        uint64_t tableSize = uint64_t(count) * version0RecordSize;
        if (base + 7 > fileSize || tableSize > fileSize - (base + 7))
            return nullptr;
        std::vector<unsigned char> table(tableSize);
        if (tableSize != 0 && !readAt(file, base + 7, table.data(), table.size()))
            return nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* record = table.data() + uint64_t(i) * version0RecordSize;
            const char* name = reinterpret_cast<const char*>(record);
            // A name without its NUL is cut at the field's end.
            size_t length = strnlen(name, version0NameSize);
            uint64_t offset = base + loadLittleU32(record + version0NameSize);
            uint32_t size = loadLittleU32(record + version0NameSize + 4);
            if (!fitsInFile(offset, size, fileSize))
                continue;
            CPackFile::CFileInfo entry;
            entry.packPath = packPath;
            entry.dataOffset = static_cast<uint32_t>(offset);
            entry.dataSize = size;
            info->entries[std::string(name, length)] = entry; // a repeated name takes the later record
        }
        return info;
    }

    uint32_t blockSize = 0;
    if (!readU32At(file, base + 3, blockSize))
        return nullptr;
    if (base + 7 > fileSize || blockSize > fileSize - (base + 7))
        return nullptr;
    auto block = std::make_shared<CMemory>(blockSize);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block->getData());
    if (blockSize != 0 && !readAt(file, base + 7, bytes, blockSize))
        return nullptr;
    if (version == 3 || version == 5 || version == 7 || version == 9) {
        xorWithKey(bytes, blockSize, indexKeyTable, 0);
    }
    if (version == 4 || version == 5 || version == 8 || version == 9) {
        info->scrambled = true;
        info->contentKey = sha1Digest(bytes, blockSize);
    }

    CSerializer reader;
    reader.beginRead(block, version < 6 ? CSerializer::LAYOUT_LEGACY : CSerializer::LAYOUT_CURRENT);
    if (!reader.readValue(count))
        return info;
    // Reserving spares rehashing a large index; the count is untrusted, so never beyond what the
    // block could hold (an entry takes at least a name length and two numbers).
    info->entries.reserve(std::min<uint64_t>(count, blockSize / 12));
    // Each entry takes at least its name's length, so a corrupt count ends with the block.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (!reader.readString(name))
            break;
        CPackFile::CFileInfo entry;
        if (version == 1) {
            if (!reader.readValue(entry.dataOffset) || !reader.readValue(entry.dataSize))
                break;
        } else {
            if (reader.beginReadField(0, true))
                break;
            entry.deserialize(reader);
            reader.endReadRecord();
        }
        // The stored path means nothing outside the archive that was made; the data is in this file.
        entry.packPath = packPath;
        if (fitsInFile(entry.dataOffset, entry.dataSize, fileSize))
            info->entries.emplace(std::move(name), std::move(entry)); // a repeated name keeps its first
    }
    return info;
}

} // namespace

CPackFile::~CPackFile() = default;

std::unique_ptr<CFile> CPackFile::clone(bool copyState) const
{
    auto copy = std::make_unique<CPackFile>();
    if (copyState)
        copyStateTo(*copy);
    return copy;
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::loadIndex(const std::string& packPath, bool isPatch)
{
    bool unreadable = false;
    return findIndex(packPath, isPatch, unreadable);
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::findIndex(const std::string& packPath, bool isPatch,
                                                               bool& unreadable)
{
    unreadable = false;
    std::lock_guard lock(packMutex);
    auto cached = packIndexCache.find(packPath);
    if (cached != packIndexCache.end())
        return cached->second;

    // The file is closed once its index is read: a game may bring a thousand patches per archive,
    // and entries open their archive again for themselves.
    int error = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> archive(openNativeFile(toNativeName(packPath, charset), &error),
                                                  std::fclose);
    if (!archive) {
        unreadable = error != ENOENT;
        return nullptr;
    }
    auto info = parseIndex(archive.get(), packPath);
    archive.reset();
    if (!info)
        return nullptr;
    if (!isPatch) {
        // Every number is tried, so a missing patch does not hide the later ones; later ones win.
        // A patch that is there but cannot be read now fails the whole archive, uncached, rather
        // than serve the older bytes it replaces.
        char suffix[16];
        for (int i = 0; i <= 999; ++i) {
            std::snprintf(suffix, sizeof suffix, ".%03d", i);
            auto patch = findIndex(packPath + suffix, true, unreadable);
            if (unreadable)
                return nullptr;
            if (!patch)
                continue;
            for (const auto& [name, patched] : patch->entries)
                info->entries[name] = patched;
        }
    }
    packIndexCache[packPath] = info;
    return info;
}

bool CPackFile::listEntries(const char* packPath, std::list<std::string>& out)
{
    auto info = getIndex(packPath ? packPath : "");
    if (!info)
        return true;
    out.clear();
    for (const auto& [name, e] : info->entries)
        out.push_back(name);
    return false;
}

bool CPackFile::takeEntry(const std::string& askedName, const CFileInfo& e)
{
    close();
    auto holder = packIndexCache.find(e.packPath);
    if (holder == packIndexCache.end() || e.dataOffset > maxPosition)
        return true;
    // A failure here fails the open: looking further would serve another archive's older bytes.
    FILE* archive = openNativeFile(toNativeName(e.packPath, charset));
    if (!archive)
        return true;
    stream = archive;
    entry = e;
    packInfo = holder->second;
    name = askedName;
    path = e.packPath;
    archivePosition = entry.dataOffset;
    return false;
}

bool CPackFile::open(const char* fileName)
{
    close();
    if (!fileName || !*fileName)
        return true;
    const std::string asked = fileName;
    // A slash byte is never a trail byte in the supported charsets, so this needs no scanning.
    std::string converted = asked;
    std::replace(converted.begin(), converted.end(), '/', '\\');
    const bool hasSeparator = converted.find('\\') != std::string::npos;

    // Loose files beside the program win over archived entries; this step takes no lock. One that
    // is there but cannot be opened fails the open instead of giving way to an archived copy.
    int looseError = looseFilesSkipped ? ENOENT : 0;
    if (!looseFilesSkipped && !openPlain(converted.c_str(), &looseError)) {
        name = asked;
        path = converted;
        entry = CFileInfo {};
        entry.dataSize = CFile::getSize();
        packInfo.reset();
        return false;
    }
    if (looseError != ENOENT)
        return true;

    std::lock_guard lock(packMutex);
    bool unreadable = false;
    if (!packFilePath.empty()) {
        auto root = findIndex(packFilePath, false, unreadable);
        if (unreadable)
            return true; // tried again next time: the failure may pass (descriptors, permissions)
        if (!root) {
            packFilePath.clear();
        } else {
            auto found = root->entries.find(converted);
            if (found != root->entries.end())
                return takeEntry(asked, CFileInfo(found->second));
        }
    }
    if (!hasSeparator || packMissCache.count(converted))
        return true;

    std::vector<std::string> parts;
    splitStringPlain(converted.c_str(), parts, "\\", charset);
    auto lookUp = [&](const std::shared_ptr<CPackFileInfo>& archive, size_t k, CFileInfo& hit) {
        std::string rest;
        for (size_t i = k + 1; i < parts.size(); ++i) {
            if (i > k + 1)
                rest += '\\';
            rest += parts[i];
        }
        auto found = archive->entries.find(rest);
        if (found == archive->entries.end())
            return false;
        hit = found->second;
        return true;
    };
    // First only archives already loaded, then every leading part of the name as an archive file,
    // with and without the extension.
    for (int pass = 0; pass < 2; ++pass) {
        std::string prefix;
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k > 0)
                prefix += '\\';
            prefix += parts[k];
            std::shared_ptr<CPackFileInfo> archive;
            if (pass == 0) {
                auto cached = packIndexCache.find(prefix);
                if (cached == packIndexCache.end())
                    cached = packIndexCache.find(prefix + packFileExtension);
                if (cached != packIndexCache.end())
                    archive = cached->second;
            } else {
                archive = findIndex(prefix, false, unreadable);
                if (!archive && !unreadable)
                    archive = findIndex(prefix + packFileExtension, false, unreadable);
                // Neither remembered as a miss nor looked for further: the archive may hold it.
                if (unreadable)
                    return true;
            }
            CFileInfo hit;
            if (archive && lookUp(archive, k, hit))
                return takeEntry(asked, hit);
        }
    }
    packMissCache.insert(converted);
    return true;
}

bool CPackFile::openArchived(const char* fileName)
{
    // Through the virtual open, so that a subclass's own names (aliases) still resolve.
    looseFilesSkipped = true;
    const bool failed = open(fileName);
    looseFilesSkipped = false;
    return failed;
}

size_t CPackFile::read(void* buffer, size_t n)
{
    int position = tell();
    if (position < 0)
        return 0;
    size_t wanted = std::min<size_t>(n, entry.dataSize - static_cast<uint32_t>(position));
    size_t got = 0;
    if (!packInfo) {
        got = CFile::read(buffer, wanted);
    } else if (wanted != 0) {
        got = readNativeFileAt(stream, uint64_t(archivePosition), buffer, wanted);
        archivePosition += int64_t(got);
    }
    if (packInfo && packInfo->scrambled)
        xorWithKey(static_cast<uint8_t*>(buffer), got, packInfo->contentKey, static_cast<uint32_t>(position));
    return got;
}

int CPackFile::seek(int offset, int origin)
{
    int64_t target;
    switch (origin) {
    case SEEK_SET:
        if (!isOpen())
            return -1;
        target = int64_t(entry.dataOffset) + offset;
        break;
    case SEEK_CUR: {
        if (!isOpen())
            return 0;
        int position = tell();
        int64_t moved = int64_t(position) + offset;
        if (position < 0 || moved < 0 || moved > entry.dataSize)
            return 0;
        target = int64_t(entry.dataOffset) + moved;
        break;
    }
    case SEEK_END:
        if (!isOpen())
            return -1;
        target = int64_t(entry.dataOffset) + entry.dataSize + offset;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > int64_t(maxPosition))
        return -1;
    if (!packInfo)
        return CFile::seek(static_cast<int>(target), SEEK_SET);
    archivePosition = target;
    return 0;
}

bool CPackFile::getStamp(SNativeFileStamp& stamp) const
{
    if (!CFile::getStamp(stamp))
        return false;
    stamp.offset = entry.dataOffset;
    return true;
}

int CPackFile::tell()
{
    int64_t position = packInfo ? archivePosition : CFile::tell();
    if (position < 0)
        return -1;
    int64_t relative = position - entry.dataOffset;
    if (relative < 0 || relative > entry.dataSize)
        return -1;
    return static_cast<int>(relative);
}

int CPackFile::close()
{
    entry = CFileInfo {};
    archivePosition = 0;
    packInfo.reset();
    return CFile::close();
}

} // namespace quorvel
