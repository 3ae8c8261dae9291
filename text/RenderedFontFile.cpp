/*
 * Presents one record of an .rft font file as a file of its own, so that a reader sees only that
 * record's bytes. openGlyph opens the container, picks an index layout from its four-byte magic,
 * turns the character code into the position of an index entry and takes the record's offset and
 * size from there. read, seek, tell and getSize then work relative to that window over the shared
 * inner file. Until openGlyph succeeds there is no inner file, and reads give nothing. Both open
 * calls return true on failure.
 */
#include "text/RenderedFontFile.h"

#include "core/FileFactory.h"
#include "core/Ini.h"
#include "text/FontState.h"

#include <climits>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Shift_JIS: ASCII graphics, half-width katakana, then the double-byte blocks.
constexpr CodeRange SJIS_RANGES_OLD[] = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// Later files also hold the full-width space 0x8140.
constexpr CodeRange SJIS_RANGES[] = {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
constexpr CodeRange SJIS_RANGES_HEADER[] = {{0, 0}, {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// Unicode: the header, ASCII graphics, and the basic plane without the surrogates.
constexpr CodeRange UNICODE_RANGES[] = {{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};

// Entries are 8 bytes each, after the 4-byte magic, in range order without gaps. In UNICODE_RANGES
// the letter A (0x41) comes after one header entry and 32 graphics, so it sits at 4 + 8 * 33 =
// 268. As no entry can lie below 4, 0 is free to mean that the code is in no range.
template <size_t N>
uint64_t findEntry(const CodeRange (&ranges)[N], uint32_t code)
{
    uint64_t before = 0;
    for (const auto& range : ranges) {
        if (code >= range.first && code <= range.last)
            return 4 + 8 * (before + (code - range.first));
        before += range.last - range.first + 1;
    }
    return 0;
}

} // namespace

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> fileFactory_)
    : fileFactory(std::move(fileFactory_))
{
}

CRenderedFontFile::~CRenderedFontFile() = default;

// With copyState the copy shares the source's inner file, and so its read position too.
std::unique_ptr<CFile> CRenderedFontFile::clone(bool copyState) const
{
    auto copy = std::make_unique<CRenderedFontFile>(fileFactory);
    if (copyState) {
        copy->inner = inner;
        copy->recordOffset = recordOffset;
        copy->recordSize = recordSize;
        copy->formatVersion = formatVersion;
        copy->formatFlag = formatFlag;
        copy->name = name;
        copy->path = path;
    }
    return copy;
}

// A name alone does not select a record, so this always fails; openGlyph is the way in.
bool CRenderedFontFile::open(const char*)
{
    return true;
}

size_t CRenderedFontFile::read(void* buffer, size_t n)
{
    const int position = tell();
    if (position < 0 || n == 0)
        return 0;
    // Reads stop at the record's end: with 30 bytes left, a request for 100 asks the inner file
    // for 30.
    const size_t left = recordSize - static_cast<uint32_t>(position);
    return inner->read(buffer, n < left ? n : left);
}

int CRenderedFontFile::seek(int offset, int origin)
{
    if (!inner)
        return -1;
    int64_t target;
    if (origin == SEEK_SET) {
        target = int64_t{recordOffset} + offset;
    } else if (origin == SEEK_END) {
        // For a record at 1000 of 200 bytes, an offset of -50 gives 1150, which tell reports as
        // 150.
        target = int64_t{recordOffset} + recordSize + offset;
    } else {
        const int position = inner->tell();
        if (position < 0)
            return 0;
        target = int64_t{position} + offset;
        // A relative move out of the record leaves the position alone yet returns 0; standing
        // exactly at the end is allowed.
        if (target < recordOffset || target > int64_t{recordOffset} + recordSize)
            return 0;
    }
    if (target < 0 || target > INT_MAX)
        return -1;
    return inner->seek(static_cast<int>(target), SEEK_SET);
}

int CRenderedFontFile::tell()
{
    if (!inner)
        return -1;
    const int position = inner->tell();
    if (position < 0 || static_cast<uint32_t>(position) < recordOffset
        || int64_t{position} > int64_t{recordOffset} + recordSize)
        return -1;
    return static_cast<int>(position - recordOffset);
}

unsigned CRenderedFontFile::getSize()
{
    return recordSize;
}

int CRenderedFontFile::close()
{
    if (!inner)
        return -1;
    inner.reset();
    recordOffset = 0;
    recordSize = 0;
    return 0;
}

// Only version 3 has an entry for code 0. In older files that code yields 0, which makes openGlyph
// fail and tells CRenderedFont::open that there is no header.
uint64_t CRenderedFontFile::entryPosition(int version, bool hasWideSpace, bool unicode, uint32_t code)
{
    if (version == 3)
        return unicode ? findEntry(UNICODE_RANGES, code) : findEntry(SJIS_RANGES_HEADER, code);
    return hasWideSpace ? findEntry(SJIS_RANGES, code) : findEntry(SJIS_RANGES_OLD, code);
}

bool CRenderedFontFile::readHeaderFlag()
{
    // The header is the record of code 0, the first index entry.
    uint32_t entry[2];
    const unsigned fileSize = inner->getSize();
    if (inner->seek(4, SEEK_SET) != 0 || inner->read(entry, sizeof entry) != sizeof entry)
        return false;
    // A length past the end of the file is cut to what the file holds.
    uint64_t length = entry[1];
    // In a file of 100 bytes, a header at 90 with length 20 is cut to 10.
    if (entry[0] >= fileSize)
        length = 0;
    else if (uint64_t{entry[0]} + length > fileSize)
        length = fileSize - entry[0];
    // The extra zero byte ends the text for the parser.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (length > 0 && (inner->seek(static_cast<int>(entry[0]), SEEK_SET) != 0 || inner->read(text.data(), length) != length))
        return false;
    CIni ini;
    ini.parse(text.data());
    return ini.getValue("FONT", "CHARSET") == "UTF-8";
}

bool CRenderedFontFile::openGlyph(const char* fileName, uint32_t code)
{
    recordOffset = 0;
    recordSize = 0;
    inner = fileFactory->createFile();
    if (!inner)
        return true;
    // The name with .rft added is tried only when the plain name fails to open.
    if (inner->open(fileName) && inner->open((std::string(fileName) + ".rft").c_str())) {
        inner.reset();
        return true;
    }
    char magic[5] = {};
    if (inner->read(magic, 4) != 4) {
        inner.reset();
        return true;
    }
    bool unicode = false;
    bool hasWideSpace = true;
    formatFlag = false;
    if (std::strcmp(magic, "rft0") == 0) {
        formatVersion = 0;
        hasWideSpace = false;
    } else if (std::strcmp(magic, "rft1") == 0) {
        formatVersion = 1;
    } else if (std::strcmp(magic, "rft2") == 0) {
        formatVersion = 1;
        formatFlag = true;
    } else if (std::strcmp(magic, "rft3") == 0) {
        formatVersion = 3;
        // Read once per name: the ranges of a name never change while the program runs.
        auto& flags = CFontState::instance().rftUtf8Flags;
        auto it = flags.find(fileName);
        if (it == flags.end())
            it = flags.emplace(fileName, readHeaderFlag()).first;
        unicode = it->second;
    } else {
        inner.reset();
        return true;
    }
    const uint64_t entry = entryPosition(formatVersion, hasWideSpace, unicode, code);
    uint32_t record[2];
    if (entry == 0 || entry > INT_MAX || inner->seek(static_cast<int>(entry), SEEK_SET) != 0
        || inner->read(record, sizeof record) != sizeof record) {
        inner.reset();
        return true;
    }
    // A record must lie inside the file; one that does not is treated as missing.
    const unsigned fileSize = inner->getSize();
    // The sum is taken in 64 bits, so a huge offset plus size cannot wrap round and pass.
    if (uint64_t{record[0]} + record[1] > fileSize || record[0] > INT_MAX) {
        inner.reset();
        return true;
    }
    recordOffset = record[0];
    recordSize = record[1];
    name = fileName;
    path = inner->getPath();
    seek(0, SEEK_SET);
    return false;
}

} // namespace quorvel
