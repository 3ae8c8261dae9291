#include "shell/sound/Wave.h"

#include "core/File.h"
#include "shell/sound/LoopPart.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace quorvel {

namespace {

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

bool readExactly(CFile& stream, void* buffer, size_t bytes)
{
    return stream.read(buffer, bytes) == bytes;
}

bool seekTo(CFile& stream, uint64_t position)
{
    return position <= static_cast<uint64_t>(INT_MAX) && stream.seek(static_cast<int>(position), 0) == 0;
}

// Whether a chunk header could start at position: an ID of printable ASCII that does not start
// with a space, and a size that ends the chunk inside the file. A "data" chunk may be cut short, so
// its size is not held against the file.
bool looksLikeChunkHeader(CFile& stream, uint64_t position, uint64_t fileSize)
{
    uint8_t header[8];
    if (position + 8 > fileSize || !seekTo(stream, position) || !readExactly(stream, header, sizeof header))
        return false;
    const bool printable = std::all_of(header, header + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
    if (!printable || header[0] == ' ')
        return false;
    return std::memcmp(header, "data", 4) == 0 || position + 8 + le32(header + 4) <= fileSize;
}

// Moves to the chunk after the one whose data starts at dataPosition. RIFF pads a chunk of odd size
// with one byte, written as 0; some writers leave the pad out. So the pad is taken when it is 0, or
// when no chunk header could start where the chunk ends without it.
bool skipChunk(CFile& stream, uint64_t dataPosition, uint32_t size, uint64_t fileSize)
{
    uint64_t next = dataPosition + size;
    if ((size & 1) && next < fileSize) {
        uint8_t pad = 0;
        if (!seekTo(stream, next) || !readExactly(stream, &pad, 1))
            return false;
        if (pad == 0 || !looksLikeChunkHeader(stream, next, fileSize))
            ++next;
    }
    return next <= fileSize && seekTo(stream, next);
}

// Reads chunk headers from the current position until the ID; leaves the stream at that chunk's data.
bool findChunk(CFile& stream, const char* id, uint32_t& size, uint64_t fileSize)
{
    for (;;) {
        uint8_t header[8];
        if (!readExactly(stream, header, sizeof header))
            return false;
        size = le32(header + 4);
        if (std::memcmp(header, id, 4) == 0)
            return true;
        const int position = stream.tell();
        if (position < 0 || !skipChunk(stream, static_cast<uint64_t>(position), size, fileSize))
            return false;
    }
}

} // namespace

bool CWave::open(std::shared_ptr<CFile> newStream)
{
    isOpen = false;
    stream.reset();
    loopPart.reset();
    inLoopPart = false;
    if (!newStream || newStream->seek(0, 0) != 0)
        return true;
    CFile& file = *newStream;
    const uint32_t size = file.getSize();
    if (size == static_cast<uint32_t>(-1))
        return true;
    const uint64_t fileSize = size;

    uint8_t riff[12];
    if (!readExactly(file, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return true;

    uint32_t formatSize = 0;
    if (!findChunk(file, "fmt ", formatSize, fileSize))
        return true;
    const int formatPosition = file.tell();
    uint8_t format[16];
    if (formatPosition < 0 || formatSize < sizeof format || !readExactly(file, format, sizeof format))
        return true;
    const uint16_t formatTag = le16(format);
    const uint16_t formatChannels = le16(format + 2);
    const uint32_t rate = le32(format + 4);
    const uint32_t averageBytes = le32(format + 8);
    const uint16_t align = le16(format + 12);
    const uint16_t bits = le16(format + 14);
    // Integer PCM of the depths the mixer plays, mono or stereo, with consistent sizes (in 64 bits,
    // so a huge rate cannot wrap into agreement).
    if (formatTag != 1 || (formatChannels != 1 && formatChannels != 2))
        return true;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return true;
    const uint32_t frameBytes = bits / 8u * formatChannels;
    if (rate == 0 || align != frameBytes || static_cast<uint64_t>(averageBytes) != static_cast<uint64_t>(rate) * frameBytes)
        return true;

    if (!skipChunk(file, static_cast<uint64_t>(formatPosition), formatSize, fileSize))
        return true;
    uint32_t declaredLength = 0;
    if (!findChunk(file, "data", declaredLength, fileSize))
        return true;
    const int start = file.tell();
    if (start < 0)
        return true;

    sampleRate = rate;
    channels = formatChannels;
    bitsPerSample = bits;
    dataStart = static_cast<uint32_t>(start);
    // A data chunk cut short plays what is there; the declared size never sizes a buffer by itself.
    // A partial frame at the end is dropped: looping it would shift every later sample by its bytes.
    dataLength = static_cast<uint32_t>(std::min<uint64_t>(declaredLength, fileSize - std::min<uint64_t>(fileSize, dataStart)));
    dataLength -= dataLength % frameBytes;
    readPosition = 0;
    stream = std::move(newStream);
    isOpen = true;

    if (std::shared_ptr<CFile> companion = openLoopPartFile(*stream)) {
        auto part = std::make_shared<CWave>();
        if (!part->open(companion))
            loopPart = std::move(part);
    }
    return false;
}

int CWave::read(void* buffer, unsigned bytes)
{
    if (inLoopPart)
        return loopPart->read(buffer, bytes);
    if (!isOpen)
        return 0;
    // Answers are ints: never hand out more than one can count.
    bytes = std::min<unsigned>(bytes, INT_MAX);
    const uint32_t wanted = std::min<uint32_t>(dataLength - readPosition, bytes);
    const size_t got = wanted ? stream->read(buffer, wanted) : 0;
    readPosition += static_cast<uint32_t>(got);
    if (readPosition < dataLength || !loopPart)
        return static_cast<int>(got);
    inLoopPart = true;
    const int more = loopPart->read(static_cast<uint8_t*>(buffer) + got, bytes - static_cast<unsigned>(got));
    return static_cast<int>(got) + std::max(more, 0);
}

void CWave::rewind()
{
    if (inLoopPart) {
        loopPart->rewind();
        return;
    }
    if (!isOpen)
        return;
    stream->seek(static_cast<int>(dataStart), 0);
    readPosition = 0;
}

} // namespace quorvel
