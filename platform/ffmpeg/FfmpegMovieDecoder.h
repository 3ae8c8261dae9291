// The full-window movie's decoder on FFmpeg, built into the video module beside the program
// (see platform/MovieDecoder.h). It reads one plain local file through the demuxers of common
// movie containers only, decodes the best picture stream and the sound track that goes with it,
// and converts pictures to BGRA and sound to 16-bit stereo at the mixer's rate.
#pragma once

#include "platform/MovieDecoder.h"

#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace quorvel {

class CFfmpegMovieDecoder : public IMovieDecoder {
public:
    CFfmpegMovieDecoder() = default;
    ~CFfmpegMovieDecoder() override;
    CFfmpegMovieDecoder(const CFfmpegMovieDecoder&) = delete;
    CFfmpegMovieDecoder& operator=(const CFfmpegMovieDecoder&) = delete;

    bool open(const char* path) override;
    bool hasSound() const override { return audio != nullptr; }
    double getFrameMilliseconds() const override { return frameMilliseconds; }
    Output decode() override;
    int getPictureWidth() const override;
    int getPictureHeight() const override;
    int64_t getPictureTime() const override;
    bool copyPicture(uint8_t* pixels, int stride) override;
    const uint8_t* getSound(uint32_t& bytes) const override;

private:
    // The work of open; cause gets what errno is to say after a failure.
    bool openFile(const char* path, int& cause);
    // result, when negative, is FFmpeg's error: its cause is kept where the player can act on it.
    bool openCodec(int index, AVCodecContext*& context, int* cause = nullptr);
    bool openSound();
    // Converts the decoded sound into the sound buffer; false when nothing came out.
    bool convertSound();

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    double frameMilliseconds = 40;

    // The decoder whose frames are being taken, after a packet or the end was sent to it.
    AVCodecContext* draining = nullptr;
    bool fileRead = false;
    // Decoders told that the file has ended: the picture one first, then the sound one.
    int flushed = 0;
    std::vector<uint8_t> sound;
};

} // namespace quorvel
