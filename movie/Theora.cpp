#include "movie/Theora.h"

#include "core/File.h"
#include "movie/TheoraLibrary.h"
#include "movie/YCbCrConverter.h"
#include "platform/Clock.h"
#include "platform/ThreadRoom.h"
#include "render/IImageLoader.h"
#include "render/ISurface.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace quorvel {

namespace {

constexpr size_t headerChunk = 4096;
constexpr size_t frameChunk = 65536;

// The identification header opens a Theora stream: 0x80 and "theora".
bool beginsTheora(const ogg_page& page)
{
    return page.body_len >= 7 && page.body[0] == 0x80 && std::memcmp(page.body + 1, "theora", 6) == 0;
}

CYCbCrConverter::Plane planeOf(const th_img_plane& plane)
{
    CYCbCrConverter::Plane out;
    out.data = plane.data;
    out.stride = plane.stride;
    out.width = plane.width;
    out.height = plane.height;
    return out;
}

int chromaOf(th_pixel_fmt format)
{
    if (format == TH_PF_444)
        return CYCbCrConverter::CHROMA_444;
    if (format == TH_PF_422)
        return CYCbCrConverter::CHROMA_422;
    return CYCbCrConverter::CHROMA_420;
}

} // namespace

// The libogg and libtheora state of one open movie. Used by the decoder thread while it runs; by
// the window thread only before it starts and after it is joined, except for the picture buffers,
// which it reads while the decoder waits for the next request.
struct CTheora::Stream {
    ogg_sync_state sync {};
    ogg_stream_state stream {};
    th_info info {};
    th_comment comment {};
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    bool streamLocked = false; // a Theora stream was found and the stream state follows it
    int chroma = CYCbCrConverter::CHROMA_420;
    const STheoraLibrary* const theora;

    explicit Stream(const STheoraLibrary* library)
        : theora(library)
    {
        ogg_sync_init(&sync);
        ogg_stream_init(&stream, 0);
        theora->infoInit(&info);
        theora->commentInit(&comment);
    }
    ~Stream()
    {
        if (decoder)
            theora->decodeFree(decoder);
        if (setup)
            theora->setupFree(setup);
        theora->commentClear(&comment);
        theora->infoClear(&info);
        ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

CTheora::CTheora()
{
    // Makes the conversion tables now, on the window thread.
    uint8_t unused[3];
    CYCbCrConverter::convertPixel(0, 128, 128, unused);
}

CTheora::~CTheora()
{
    close();
}

std::string CTheora::maskName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "_m.";
    return name.substr(0, dot) + "_m." + name.substr(dot + 1);
}

bool CTheora::isPlaying()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return !finished;
}

int CTheora::getRequestedFrame()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return requestedFrame;
}

int CTheora::getDecodedFrame()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return decodedFrame;
}

void CTheora::close()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        finished = true;
        changed.notify_all();
    }
    if (decoder.joinable())
        decoder.join();
    stream.reset();
    mask.reset();
}

bool CTheora::readPages(size_t chunk)
{
    char* buffer = ogg_sync_buffer(&stream->sync, static_cast<long>(chunk));
    if (!buffer)
        return false;
    const size_t got = file->read(buffer, chunk);
    if (got == 0)
        return false;
    ogg_sync_wrote(&stream->sync, static_cast<long>(got));
    ogg_page page;
    int result;
    while ((result = ogg_sync_pageout(&stream->sync, &page)) != 0) {
        if (result < 0)
            continue; // bytes skipped to the next page
        // The first logical stream that is Theora is the one played; the pages of every other
        // stream (sound, a second video) are refused by the stream state.
        if (!stream->streamLocked && ogg_page_bos(&page) && beginsTheora(page)) {
            ogg_stream_reset_serialno(&stream->stream, ogg_page_serialno(&page));
            stream->streamLocked = true;
        }
        if (stream->streamLocked)
            ogg_stream_pagein(&stream->stream, &page);
    }
    return true;
}

bool CTheora::readHeaders(bool sizeSurface)
{
    close();
    if (!file || file->seek(0, SEEK_SET) != 0)
        return true;
    const STheoraLibrary* library = theoraLibrary();
    if (!library)
        return true;
    stream = std::make_unique<Stream>(library);
    int headers = 0;
    while (headers < 3) {
        ogg_packet packet;
        int result;
        while (headers < 3 && (result = ogg_stream_packetout(&stream->stream, &packet)) != 0) {
            if (result < 0)
                continue;
            const int accepted = stream->theora->decodeHeaderin(&stream->info, &stream->comment, &stream->setup, &packet);
            if (accepted <= 0) {
                // A frame before the third header, or a header that does not parse.
                stream.reset();
                return true;
            }
            ++headers;
        }
        if (headers < 3 && !readPages(headerChunk)) {
            stream.reset();
            return true;
        }
    }

    const th_info& info = stream->info;
    // A rate of 0 would make every frame last for ever (and the division below meaningless).
    if (info.fps_numerator == 0 || info.fps_denominator == 0) {
        stream.reset();
        return true;
    }
    // The decoder allocates its planes (and reference frames) by the coded frame, which a header
    // may declare far larger than the picture it shows. The format places the picture at an offset
    // of at most 255 pixels and pads it to whole 16-pixel macroblocks; a larger frame, or one past
    // the pictures' bound, is refused before a byte of it is allocated.
    const auto padded = [](uint64_t size) { return (size + 255 + 15) / 16 * 16; };
    if (info.frame_width > padded(info.pic_width) || info.frame_height > padded(info.pic_height)
        || uint64_t(info.pic_x) + info.pic_width > info.frame_width
        || uint64_t(info.pic_y) + info.pic_height > info.frame_height
        || !IImageLoader::fitsSurfaceCap(info.frame_width, info.frame_height, 4)) {
        stream.reset();
        return true;
    }
    pictureWidth = static_cast<int>(info.pic_width);
    pictureHeight = static_cast<int>(info.pic_height);
    if (sizeSurface && !surface) {
        stream.reset();
        return true;
    }
    // The size was checked above: a picture that cannot be made found no memory.
    if (sizeSurface && surface->create(pictureWidth, pictureHeight, ISurface::FORMAT_ARGB32, 0)) {
        failure = EMovieFailure::NO_MEMORY;
        stream.reset();
        return true;
    }
    pictureOffset = TPoint<int>(static_cast<int>(info.pic_x), static_cast<int>(info.pic_y));
    const float framesPerSecond = static_cast<float>(info.fps_numerator) / static_cast<float>(info.fps_denominator);
    frameDuration = 1000.0f / framesPerSecond;
    skipLimit = static_cast<int>(std::min(std::ceil(framesPerSecond), 1.0e9f));
    stream->chroma = chromaOf(info.pixel_fmt);
    stream->decoder = stream->theora->decodeAlloc(&stream->info, stream->setup);
    stream->theora->setupFree(stream->setup);
    stream->setup = nullptr;
    stream->theora->commentClear(&stream->comment);
    stream->theora->commentInit(&stream->comment);
    if (!stream->decoder) {
        // The headers parsed: what the decoder could not make is its planes.
        failure = EMovieFailure::NO_MEMORY;
        stream.reset();
        return true;
    }
    return false;
}

bool CTheora::startDecoder()
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        finished = false;
        newFrame = false;
        startTime = 0;
        decodedFrame = -1;
        requestedFrame = 0;
    }
    try {
        decoder = std::thread([this] { decodeLoop(); });
    } catch (const std::exception&) {
        // No thread to be had (a process-count or address-space limit): the movie cannot be played.
        threadRefusedForMemory = threadStackFindsNoRoom();
        std::lock_guard<std::recursive_mutex> guard(lock);
        finished = true;
        return true;
    }
    return false;
}

bool CTheora::open(std::shared_ptr<ISurface> surface_, std::shared_ptr<CFile> file_, bool loop_)
{
    close();
    surface = std::move(surface_);
    file = std::move(file_);
    loop = loop_;
    failure = EMovieFailure::NONE;
    if (readHeaders(true)) {
        if (failure == EMovieFailure::NONE)
            failure = EMovieFailure::NOT_A_MOVIE;
        return true;
    }
    threadRefusedForMemory = false;
    if (openMask() || startDecoder()) {
        close();
        failure = threadRefusedForMemory ? EMovieFailure::NO_MEMORY : EMovieFailure::NO_THREAD;
        return true;
    }
    return false;
}

bool CTheora::openMask()
{
    std::shared_ptr<CFile> maskFile = file->clone(false);
    if (!maskFile || maskFile->open(maskName(file->getName()).c_str()))
        return false;
    auto player = std::make_shared<CTheora>();
    player->file = std::move(maskFile);
    player->loop = loop;
    if (player->readHeaders(false))
        return false;
    // Alpha is read at the mask's own picture place; a smaller picture would be read past its
    // sample arrays, so such a mask is not used.
    if (player->pictureWidth < pictureWidth || player->pictureHeight < pictureHeight)
        return false;
    // A mask that is there but cannot be played fails the movie: shown without it, the picture
    // would cover what it should let through.
    if (player->startDecoder()) {
        threadRefusedForMemory = player->threadRefusedForMemory;
        return true;
    }
    mask = std::move(player);
    return false;
}

void CTheora::decodeLoop()
{
    bool skipping = false;
    // Frames counted since the file was last started from its beginning: a looping file that has
    // none would otherwise be read round and round while update waits for a frame.
    int framesThisPass = 0;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (finished)
                return;
        }
        ogg_packet packet;
        const int result = ogg_stream_packetout(&stream->stream, &packet);
        if (result < 0)
            continue; // a gap in the stream
        if (result == 0) {
            if (readPages(frameChunk))
                continue;
            if (loop && framesThisPass > 0) {
                ogg_stream_reset(&stream->stream);
                ogg_sync_reset(&stream->sync);
                file->seek(0, SEEK_SET);
                framesThisPass = 0;
                continue;
            }
            std::lock_guard<std::recursive_mutex> guard(lock);
            finished = true;
            changed.notify_all();
            return;
        }

        {
            std::unique_lock<std::recursive_mutex> guard(lock);
            changed.wait(guard, [this] { return finished || decodedFrame < requestedFrame; });
            if (finished)
                return;
            if (requestedFrame - decodedFrame >= 2)
                skipping = true;
        }

        bool counts = true;
        const bool header = packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
        const bool interFrame = packet.bytes > 0 && !header && (packet.packet[0] & 0x40) != 0;
        if (!skipping || header || (packet.bytes > 0 && !interFrame)) {
            if (packet.granulepos >= 0) {
                ogg_int64_t granule = packet.granulepos;
                stream->theora->decodeCtl(stream->decoder, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
            }
            const int decoded = stream->theora->decodePacketin(stream->decoder, &packet, nullptr);
            if (decoded == 0 || decoded == TH_DUPFRAME) {
                std::lock_guard<std::recursive_mutex> guard(lock);
                newFrame = decoded == 0;
                skipping = false;
            } else {
                counts = false;
            }
        }
        if (!counts)
            continue;
        ++framesThisPass;
        std::lock_guard<std::recursive_mutex> guard(lock);
        ++decodedFrame;
        changed.notify_all();
    }
}

void CTheora::convertFrame()
{
    th_ycbcr_buffer picture;
    if (stream->theora->decodeYcbcrOut(stream->decoder, picture) != 0)
        return;
    CYCbCrConverter::Picture colour;
    colour.y = planeOf(picture[0]);
    colour.cb = planeOf(picture[1]);
    colour.cr = planeOf(picture[2]);
    colour.x = pictureOffset.x;
    colour.y0 = pictureOffset.y;
    colour.chroma = stream->chroma;

    CYCbCrConverter::Picture alpha;
    bool withAlpha = false;
    if (mask && mask->stream) {
        th_ycbcr_buffer maskPicture;
        if (mask->stream->theora->decodeYcbcrOut(mask->stream->decoder, maskPicture) == 0) {
            alpha.y = planeOf(maskPicture[0]);
            alpha.x = mask->pictureOffset.x;
            alpha.y0 = mask->pictureOffset.y;
            withAlpha = true;
        }
    }
    CYCbCrConverter::convert(*surface, colour, withAlpha ? &alpha : nullptr);
}

bool CTheora::update()
{
    if (!stream)
        return false;
    {
        std::unique_lock<std::recursive_mutex> guard(lock);
        changed.wait(guard, [this] { return finished || decodedFrame >= requestedFrame; });
        if (finished && decodedFrame < requestedFrame) {
            guard.unlock();
            close();
            // The callback may destroy this player: nothing of it is touched afterwards.
            std::function<void()> callback = finishedCallback;
            if (callback)
                callback();
            return false;
        }
    }
    const uint32_t now = currentClock().milliseconds();
    bool convert;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (startTime == 0)
            startTime = now != 0 ? now : 1;
        convert = newFrame;
    }
    if (mask) {
        std::unique_lock<std::recursive_mutex> guard(mask->lock);
        convert = convert || mask->newFrame;
    }
    if (convert) {
        if (mask) {
            // Read before the mask's lock: the order is always this movie's lock, then the mask's.
            const int wanted = getRequestedFrame();
            std::unique_lock<std::recursive_mutex> guard(mask->lock);
            mask->changed.wait(guard, [&] { return mask->finished || mask->decodedFrame >= wanted; });
        }
        if (surface)
            convertFrame();
        std::lock_guard<std::recursive_mutex> guard(lock);
        newFrame = false;
    }

    std::lock_guard<std::recursive_mutex> guard(lock);
    const uint32_t elapsed = now - startTime;
    // In double and bounded, so that a long stall with a tiny frame duration cannot overflow.
    const double due = std::min(std::floor(static_cast<double>(elapsed) / frameDuration), 2.0e9);
    const int64_t late = static_cast<int64_t>(due) - requestedFrame;
    if (late < 0)
        return convert;
    int64_t next = int64_t(requestedFrame) + 1;
    if (late > 0 && delayMargin >= 0 && static_cast<double>(late) * frameDuration > delayMargin)
        next += std::min<int64_t>(late, skipLimit);
    requestedFrame = static_cast<int>(std::min<int64_t>(next, 0x7FFFFFFF));
    changed.notify_all();
    if (mask) {
        std::lock_guard<std::recursive_mutex> maskGuard(mask->lock);
        mask->requestedFrame = requestedFrame;
        mask->changed.notify_all();
    }
    return convert;
}

} // namespace quorvel
