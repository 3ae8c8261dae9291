// The full-window movie: a file of any container and codec the video module decodes
// (platform/MovieDecoder.h, loaded when the first movie opens), played over the game with its
// sound while the stage waits. One decode thread drives the decoder, puts its BGRA pictures in a
// short queue and streams the sound into a looping buffer of the software mixer; the
// window thread shows the frame the clock has reached, letterboxed, through the active renderer.
// The clock and the sound start when the window thread shows the first picture, once the queue is
// full, so playing starts with every buffer ready and no frame already late.
// Only plain local files are opened, and only by the demuxers of common movie containers.
#pragma once

#include "core/Rect.h"
#include "render/MovieFailure.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class IGraphicsRenderer;
class ILayer;
class ISurface;

class CVideo {
public:
    // The tag's renderer choice; every renderer here is the same decoder, kept for the callers.
    enum RENDERER : int {
        RENDERER_VMR7 = 0,
        RENDERER_VMR9 = 1,
        RENDERER_EVR = 2,
    };

    CVideo();
    virtual ~CVideo();
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;

    // Closes any movie, then opens path (UTF-8, a local file) and starts playing at volume
    // (0..1000). True on failure: no usable video module, not a regular file, a name with a
    // protocol, a container outside the allowed ones, no picture stream, no decoder, no memory or
    // no thread for it; failure, when given, then says whether memory or a thread was missing.
    bool open(const std::string& path, int volume, int mode, EMovieFailure* failure = nullptr);
    // Stops the thread and the sound and drops everything; closing twice does nothing.
    void close();
    // A movie is open. One that has played to its end is closed here, so the engine sees the end
    // at its next frame.
    bool isOpen();
    // Window thread: clears the renderer's target and draws the frame due now, letterboxed.
    void draw(IGraphicsRenderer& renderer);

    // The movie has a sound track playing into the mixer.
    bool hasAudioSink() const;
    // The volume given to open, in hundredths of a decibel, as the sound buffer has it.
    int getSoundVolume() const;
    // Frames shown and frames passed over because a later one was already due.
    int getShownFrames() const { return shownFrames; }
    int getDroppedFrames() const { return droppedFrames; }

    // 1000 and above 0, 1..999 2000 log10(volume / 1000) rounded, 0 and below -10000.
    static int volumeToHundredthsOfDecibel(int volume);
    // Where a width x height picture goes in the client area: as large as fits, centred.
    static TRect<int> fitPicture(int width, int height, int clientWidth, int clientHeight);

private:
    struct Player;
    std::unique_ptr<Player> player;
    std::shared_ptr<ILayer> layer;
    std::shared_ptr<ISurface> surface;
    IGraphicsRenderer* layerRenderer = nullptr;
    int shownFrames = 0;
    int droppedFrames = 0;
};

} // namespace quorvel
