#include "movie/Mja.h"

#include "core/File.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace quorvel {

namespace {

constexpr uint8_t FLAG_ALPHA = 1;
constexpr int64_t HEADER_SIZE = 8;

uint32_t littleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool CMja::readAt(int64_t offset, uint8_t* block, uint32_t size)
{
    if (offset < 0 || offset > CFile::maxPosition || file->seek(static_cast<int>(offset), SEEK_SET) != 0)
        return false;
    return size == 0 || file->read(block, size) == size;
}

bool CMja::open(std::shared_ptr<ISurface> surface_, std::shared_ptr<CFile> file_, bool loop_)
{
    surface = std::move(surface_);
    file = std::move(file_);
    loop = loop_;
    startTime = 0;
    frameDuration = 0;
    frames.clear();
    shownFrame = 0;
    pictureFresh = false;
    pictureShown = false;
    if (!file || !surface)
        return true;

    uint8_t header[HEADER_SIZE];
    if (!readAt(0, header, HEADER_SIZE) || header[0] != 'M' || header[1] != 'J' || header[2] != 'A')
        return true;
    flags = header[3];
    const int32_t framesPerSecond = static_cast<int32_t>(littleEndian32(header + 4));
    // At 0 frames a second the movie never reaches its second frame, so it would never end and a
    // script waiting for it would wait for ever: refused, as the Theora player refuses it.
    if (framesPerSecond == 0)
        return true;

    // Every size is checked against the bytes that remain, in 64 bits; a frame that runs past the
    // end of the file (a cut download, a broken copy) ends the index without being listed.
    const int64_t fileSize = file->getSize();
    int64_t position = HEADER_SIZE;
    uint32_t largestColour = 0;
    uint32_t largestAlpha = 0;
    for (;;) {
        uint8_t field[4];
        if (position + 4 > fileSize || !readAt(position, field, 4))
            break;
        Frame frame;
        frame.offset = position + 4;
        frame.colourSize = littleEndian32(field);
        position = frame.offset + frame.colourSize;
        if (position > fileSize)
            break;
        if (flags & FLAG_ALPHA) {
            if (position + 4 > fileSize || !readAt(position, field, 4))
                break;
            frame.alphaSize = littleEndian32(field);
            position += 4 + int64_t(frame.alphaSize);
            if (position > fileSize)
                break;
        }
        largestColour = std::max(largestColour, frame.colourSize);
        largestAlpha = std::max(largestAlpha, frame.alphaSize);
        frames.push_back(frame);
    }
    // A header with nothing behind it shows nothing: the open fails.
    if (frames.empty())
        return true;

    colourBlock.assign(largestColour, 0);
    alphaBlock.assign(largestAlpha, 0);
    frameDuration = 1000.0f / static_cast<float>(framesPerSecond);
    showFrame(0);
    return false;
}

void CMja::showFrame(size_t index)
{
    if (pictureShown && index == shownFrame)
        return;
    shownFrame = index;
    pictureShown = true;
    pictureFresh = true;
    const Frame& frame = frames[index];
    if (!readAt(frame.offset, colourBlock.data(), frame.colourSize))
        return;
    // A frame that does not decode leaves the picture as the decoder left it; playback goes on.
    if (!(flags & FLAG_ALPHA)) {
        jpg.decodeMemory(surface, colourBlock.data(), frame.colourSize, nullptr, 0);
        return;
    }
    if (!readAt(frame.offset + frame.colourSize + 4, alphaBlock.data(), frame.alphaSize))
        return;
    jpg.decodeMemory(surface, colourBlock.data(), frame.colourSize, alphaBlock.data(), frame.alphaSize);
}

bool CMja::update()
{
    if (frameDuration == 0)
        return std::exchange(pictureFresh, false);
    const uint32_t now = currentClock().milliseconds();
    if (startTime == 0) {
        startTime = now != 0 ? now : 1;
        return std::exchange(pictureFresh, false);
    }
    const uint32_t elapsed = now - startTime;
    // A negative frame rate gives a negative number, which counts as past the end.
    const double number = std::floor(static_cast<double>(elapsed) / frameDuration);
    const size_t last = frames.size() - 1;
    size_t index;
    if (!(number >= 0) || number >= static_cast<double>(last)) {
        index = last;
        if (loop) {
            startTime = now != 0 ? now : 1;
        } else {
            frameDuration = 0;
            showFrame(index);
            const bool fresh = std::exchange(pictureFresh, false);
            // The callback may destroy this player: nothing of it is touched afterwards.
            std::function<void()> callback = finishedCallback;
            if (callback)
                callback();
            return fresh;
        }
    } else {
        index = static_cast<size_t>(number);
    }
    showFrame(index);
    return std::exchange(pictureFresh, false);
}

} // namespace quorvel
