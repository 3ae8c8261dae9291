// A game file found as a loose file first, then inside the pack archives: the root archive (plain,
// or appended to the program file), its numbered patches, and archives named after folders.
//
// Archive format (little-endian): at base, "pf" and a version digit, then the index; entry data
// anywhere. Version 0 lists fixed 260-byte names; versions 1 to 9 hold a serialisation archive
// block (legacy layout below 6), XORed with indexKeyTable for odd versions from 3, and the entry
// bytes of versions 4, 5, 8 and 9 are scrambled with the SHA-1 of that block.
// Archives are outside input: every count, length and offset is checked against the file.
#pragma once

#include "core/File.h"
#include "core/Serializable.h"
#include "core/Sha1.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quorvel {

class CPackFile : public CFile {
public:
    // One index entry: the archive file holding the bytes, and where they are in it.
    class CFileInfo : public ISerializable {
    public:
        std::string packPath;
        uint32_t dataOffset = 0;
        uint32_t dataSize = 0;
        void serialize(CSerializer& serializer) const override;
        void deserialize(CSerializer& serializer) override;
    };

    // One loaded archive. Never changed once it is in packIndexCache, so open entries may keep it.
    class CPackFileInfo {
    public:
        std::string packPath;
        // Exact bytes of the names as the index has them, "\" separated, case-sensitive.
        std::unordered_map<std::string, CFileInfo> entries;
        bool scrambled = false;
        Sha1Digest contentKey {};
    };

    CPackFile() = default;
    ~CPackFile() override;

    std::unique_ptr<CFile> clone(bool copyState) const override;
    bool open(const char* fileName) override;
    // As open, but only an archived entry: a loose file of that name on the disk is not looked at,
    // for callers that open loose files themselves, beneath their folder.
    bool openArchived(const char* fileName);
    // Reads at most the rest of the entry, descrambled when the archive says so.
    size_t read(void* buffer, size_t n) override;
    // Positions count from the entry's first byte. A relative move that would leave the entry is
    // refused and reports 0 (not -1), as callers of this engine have always seen it.
    int seek(int offset, int origin) override;
    int tell() override;
    unsigned getSize() override { return entry.dataSize; }
    // The archive's stamp, told apart by the entry's place in it.
    bool getStamp(SNativeFileStamp& stamp) const override;
    int close() override;

    // Replaces out with the names of every entry of that archive; true when it is no archive.
    virtual bool listEntries(const char* packPath, std::list<std::string>& out);
    // The archive's index, from packIndexCache or loaded (with its patches unless isPatch); null
    // when the file is no archive, in which case nothing is cached.
    virtual std::shared_ptr<CPackFileInfo> loadIndex(const std::string& packPath, bool isPatch);
    virtual std::shared_ptr<CPackFileInfo> getIndex(const std::string& packPath) { return loadIndex(packPath, false); }

    const CFileInfo& getEntry() const { return entry; }
    const std::shared_ptr<CPackFileInfo>& getPackInfo() const { return packInfo; }

protected:
    // Opens entry e of the archive it names, as the object's current file. True on failure.
    bool takeEntry(const std::string& askedName, const CFileInfo& e);
    // loadIndex, telling apart an archive that could not be read now (unreadable: the file is there
    // but would not open, or a patch of it would not) from one that is absent or no archive.
    std::shared_ptr<CPackFileInfo> findIndex(const std::string& packPath, bool isPatch, bool& unreadable);

    CFileInfo entry;
    // Set for an archived entry, whose archive file is then this object's stream.
    std::shared_ptr<CPackFileInfo> packInfo;
    // An archived entry's position in its archive file, read at that position so that nothing else
    // moving the stream's own position matters.
    int64_t archivePosition = 0;
    bool looseFilesSkipped = false;
};

// Process-wide state of the archives. packMutex guards the caches, the root archive path and the
// alias map of CQuorvelPackFile: the loading thread opens files while scripts change them.
extern std::recursive_mutex packMutex;
extern std::string packFilePath; // the root archive; emptied when its index cannot be loaded
extern const std::string packFileExtension; // tried after folder names
extern std::unordered_map<std::string, std::shared_ptr<CPackFile::CPackFileInfo>> packIndexCache;
extern std::unordered_set<std::string> packMissCache;
// The XOR key of the index blocks of versions 3, 5, 7 and 9, the same for every archive.
extern const std::array<uint8_t, 20> indexKeyTable;

// Locking accessors for start-up and for the file tag's cache clearing.
void setPackFilePath(const std::string& path);
std::string getPackFilePath();
// Empties both caches; every archive is read again on its next use. Open entries keep their index
// and their own archive file until they close.
void clearPackCaches();

} // namespace quorvel
