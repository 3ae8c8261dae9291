#include "shell/sound/Vorbis.h"

#include "core/File.h"
#include "shell/sound/LoopPart.h"
#include "shell/sound/VorbisfileLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>

// What vorbisfile itself loses after a failed open is left out of the leak check in
// platform/LeakCheckSuppressions.cpp.

namespace quorvel {

namespace {

// A stream of nothing but holes would otherwise keep one read going; real holes come one at a time.
constexpr int maxHolesPerRead = 64;

} // namespace

CVorbis::CVorbis()
    : decoder(std::make_unique<OggVorbis_File>())
{
}

CVorbis::~CVorbis()
{
    clearDecoder();
}

void CVorbis::clearDecoder()
{
    if (decoderOpen)
        vorbisfileLibrary()->clear(decoder.get());
    decoderOpen = false;
}

bool CVorbis::openDecoder()
{
    clearDecoder();
    const ov_callbacks callbacks { &CVorbis::readCallback, &CVorbis::seekCallback, &CVorbis::closeCallback, &CVorbis::tellCallback };
    const SVorbisfileLibrary* vorbisfile = vorbisfileLibrary();
    if (!vorbisfile || vorbisfile->openCallbacks(this, decoder.get(), nullptr, 0, callbacks) < 0) {
        // vorbisfile has cleared the decoder itself, so no ov_clear follows; closing the data source is
        // ours: this object lets go of the stream (the caller's file, which the next loader reads) or the copy.
        stream.reset();
        memory.clear();
        hasMemory = false;
        return false;
    }
    decoderOpen = true;
    return true;
}

bool CVorbis::open(std::shared_ptr<CFile> newStream)
{
    clearDecoder();
    memory.clear();
    hasMemory = false;
    memoryPosition = 0;
    loopPart.reset();
    inLoopPart = false;
    stream = std::move(newStream);
    if (!stream || !openDecoder())
        return true;

    const SVorbisfileLibrary& vorbisfile = *vorbisfileLibrary(); // an open decoder had it loaded
    const vorbis_info* info = vorbisfile.info(decoder.get(), -1);
    if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > INT_MAX) {
        clearDecoder();
        stream.reset();
        return true;
    }
    sampleRate = static_cast<uint32_t>(info->rate);
    channels = static_cast<uint16_t>(info->channels);
    int64_t samples = 0;
    const long links = vorbisfile.streams(decoder.get());
    for (long link = 0; link < links; ++link) {
        const ogg_int64_t total = vorbisfile.pcmTotal(decoder.get(), static_cast<int>(link));
        if (total > 0)
            samples += std::min<int64_t>(total, INT32_MAX);
    }
    // The totals come from the file's granule positions: kept within the field, and only ever a
    // buffer size through the device's own limit.
    length = static_cast<int32_t>(std::min<int64_t>(samples * channels * 2, INT32_MAX));

    if (std::shared_ptr<CFile> companion = openLoopPartFile(*stream)) {
        auto part = std::make_shared<CVorbis>();
        if (!part->open(companion))
            loopPart = std::move(part);
    }
    return false;
}

void CVorbis::loadIntoMemory()
{
    if (!stream)
        return;
    const uint32_t size = stream->getSize();
    if (size == static_cast<uint32_t>(-1) || stream->seek(0, 0) != 0)
        return;
    std::vector<uint8_t> copy(size);
    copy.resize(size ? stream->read(copy.data(), size) : 0);
    stream->close();
    stream.reset();
    memory = std::move(copy);
    hasMemory = true;
    memoryPosition = 0;
    openDecoder();
    if (loopPart)
        loopPart->loadIntoMemory();
}

int CVorbis::read(void* buffer, unsigned bytes)
{
    if (inLoopPart)
        return loopPart->read(buffer, bytes);
    if (!hasSource() || !decoderOpen)
        return -1;
    bytes = std::min<unsigned>(bytes, INT_MAX);
    if (bytes == 0)
        return 0;
    const SVorbisfileLibrary& vorbisfile = *vorbisfileLibrary(); // an open decoder had it loaded
    char* out = static_cast<char*>(buffer);
    unsigned total = 0;
    int holes = 0;
    while (total < bytes) {
        int link = 0;
        const long got = vorbisfile.read(decoder.get(), out + total, static_cast<int>(bytes - total), 0, 2, 1, &link);
        if (got == OV_HOLE) {
            // Lost or damaged pages: the stream goes on behind them.
            if (++holes > maxHolesPerRead)
                break;
            continue;
        }
        if (got < 0)
            break; // a damaged link or a request below one frame ends the data
        if (got == 0) {
            if (loopPart) {
                inLoopPart = true;
                const int more = loopPart->read(out + total, bytes - total);
                if (more > 0)
                    total += static_cast<unsigned>(more);
            }
            break;
        }
        total += static_cast<unsigned>(std::min<long>(got, bytes - total));
    }
    return static_cast<int>(total);
}

void CVorbis::rewind()
{
    if (inLoopPart) {
        loopPart->rewind();
        return;
    }
    if (stream)
        stream->seek(0, 0);
    else if (hasMemory)
        memoryPosition = 0;
    else
        return;
    openDecoder();
}

size_t CVorbis::readCallback(void* buffer, size_t size, size_t count, void* source)
{
    CVorbis* self = static_cast<CVorbis*>(source);
    if (size == 0 || count == 0)
        return 0;
    const size_t bytes = count > SIZE_MAX / size ? SIZE_MAX / size * size : size * count;
    if (self->stream)
        return self->stream->read(buffer, bytes) / size;
    if (!self->hasMemory)
        return 0;
    // A position beyond the copy reads as the end of the data.
    if (self->memoryPosition < 0 || static_cast<uint64_t>(self->memoryPosition) >= self->memory.size())
        return 0;
    const size_t remaining = self->memory.size() - static_cast<size_t>(self->memoryPosition);
    const size_t taken = std::min(remaining, bytes);
    std::memcpy(buffer, self->memory.data() + self->memoryPosition, taken);
    self->memoryPosition += static_cast<int64_t>(taken);
    return taken / size;
}

int CVorbis::seekCallback(void* source, int64_t offset, int origin)
{
    CVorbis* self = static_cast<CVorbis*>(source);
    if (self->stream) {
        if (offset < INT_MIN || offset > INT_MAX)
            return -1;
        return self->stream->seek(static_cast<int>(offset), origin);
    }
    if (!self->hasMemory)
        return -1;
    int64_t base = 0;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = self->memoryPosition;
        break;
    case SEEK_END:
        base = static_cast<int64_t>(self->memory.size());
        break;
    default:
        return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return -1;
    self->memoryPosition = base + offset;
    return 0;
}

int CVorbis::closeCallback(void*)
{
    return 0;
}

long CVorbis::tellCallback(void* source)
{
    CVorbis* self = static_cast<CVorbis*>(source);
    if (self->stream)
        return self->stream->tell();
    return self->hasMemory ? static_cast<long>(self->memoryPosition) : -1;
}

} // namespace quorvel
