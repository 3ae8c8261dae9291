// An Ogg Theora movie played into a layer's picture. A decoder thread runs one frame ahead of the
// frame shown; update (window thread, once per frame) converts the newest picture and asks for
// the next one by the clock. A file beside the movie named like it with "_m" before the extension
// is played in step by a second player and gives every pixel its alpha from its luma.
#pragma once

#include "core/Point.h"
#include "render/IVideoLayer.h"
#include "render/MovieFailure.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel {

class CFile;
class ISurface;

class CTheora : public IVideoLayer {
public:
    CTheora();
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    // Reads the stream headers, sizes the surface to the picture, looks for the mask movie and
    // starts decoding. True on failure: no Theora stream, a frame rate of 0, no surface, no thread
    // to decode on.
    bool open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) override;
    // Waits until the frame asked for is decoded, converts it when it is new, and asks for the
    // frame the clock has reached (skipping frames when later than the delay margin). At the end
    // of a movie that does not loop: closes and calls the finished callback. True when a frame was
    // converted into the picture.
    bool update() override;
    bool isPlaying() override;
    void setDelayMargin(int milliseconds) override { delayMargin = milliseconds; }
    void setFinishedCallback(std::function<void()> callback) override { finishedCallback = std::move(callback); }
    // Stops and joins the decoder thread and frees the decoder and the mask player.
    virtual void close();

    // The mask movie's name: "a.ogv" -> "a_m.ogv", "a" -> "a_m.".
    static std::string maskName(const std::string& name);

    float getFrameDuration() const { return frameDuration; }
    int getSkipLimit() const { return skipLimit; }
    bool hasMask() const { return mask != nullptr; }
    // Why the last open failed: no Theora movie, or one that found no memory for its pictures or its
    // decoder, or no thread to decode on.
    EMovieFailure openFailure() const { return failure; }
    int getRequestedFrame();
    int getDecodedFrame();

private:
    struct Stream;

    // Reads the three header packets and makes the decoder; with a surface, sizes it. True on failure,
    // failure set to NO_MEMORY when the picture or the decoder found no memory.
    bool readHeaders(bool sizeSurface);
    // Plays the mask movie beside this one where there is a usable one; true when one is there but
    // its decoder cannot start.
    bool openMask();
    // True when no decoder thread can be started.
    bool startDecoder();
    void decodeLoop();
    // Reads a chunk of the file into the sync state and moves its pages into the stream state;
    // false at the end of the file.
    bool readPages(size_t chunk);
    void convertFrame();
    void releaseStream();

    std::shared_ptr<ISurface> surface;
    std::shared_ptr<CFile> file;
    bool loop = false;
    int delayMargin = -1;
    std::function<void()> finishedCallback;
    std::unique_ptr<Stream> stream;
    TPoint<int> pictureOffset;
    int pictureWidth = 0;
    int pictureHeight = 0;
    float frameDuration = 0;
    int skipLimit = 0;
    std::thread decoder;
    EMovieFailure failure = EMovieFailure::NONE;
    bool threadRefusedForMemory = false; // the decoder's thread found no room for its stack

    // Guarded by lock; the condition wakes both threads on every change of these.
    std::recursive_mutex lock;
    std::condition_variable_any changed;
    bool finished = true;
    bool newFrame = false;
    uint32_t startTime = 0;
    int decodedFrame = -1;
    int requestedFrame = 0;

    std::shared_ptr<CTheora> mask;
};

} // namespace quorvel
