// The full-window movie's decoder. It lives in a module of its own beside the program file
// (libquorvelvideo.so), the only part of the program that links the media libraries: they are many
// and large, so they are loaded when the first full-window movie opens and never by a game that
// plays none. The interface is this one class, made by the module's one exported function.
#pragma once

#include <cstdint>
#include <memory>

namespace quorvel {

class IMovieDecoder {
public:
    enum Output {
        OUTPUT_PICTURE, // a picture is ready: its size, time and pixels below
        OUTPUT_SOUND,   // sound is ready: getSound
        OUTPUT_END,     // the file is read and every decoder emptied; every later call says so again
    };
    // A picture without a time stamp of its own.
    static constexpr int64_t NO_TIME = INT64_MIN;
    // Sound comes out as interleaved 16-bit stereo at this rate.
    static constexpr uint32_t SOUND_RATE = 48000;

    virtual ~IMovieDecoder() = default;

    // Opens path (UTF-8) for decoding; false when it is not a plain local file in a movie
    // container this decoder accepts, or has no picture stream it can decode, errno then ENOMEM when
    // memory ran out, EAGAIN when no thread could be started, else 0. Called once.
    virtual bool open(const char* path) = 0;
    // The movie has a sound track that decodes and converts; without one only pictures come.
    virtual bool hasSound() const = 0;
    // The time of one picture, from the stream's frame rate (40 when it gives none).
    virtual double getFrameMilliseconds() const = 0;

    // Reads and decodes until a picture or some sound is ready, or the end. What it returned before
    // is gone after the next call.
    virtual Output decode() = 0;

    // The picture decode returned: its size, and its time in milliseconds from the start of the
    // stream or NO_TIME.
    virtual int getPictureWidth() const = 0;
    virtual int getPictureHeight() const = 0;
    virtual int64_t getPictureTime() const = 0;
    // Writes the picture as BGRA rows stride bytes apart into pixels, which holds stride x height
    // bytes and 64 more (the converter writes whole vector blocks); false when it cannot.
    virtual bool copyPicture(uint8_t* pixels, int stride) = 0;

    // The sound decode returned and its size in bytes.
    virtual const uint8_t* getSound(uint32_t& bytes) const = 0;
};

// The module's exported factory, by this name: it makes a decoder when the interface version it
// was built with is the one asked for, else null.
constexpr const char* MOVIE_DECODER_FACTORY = "quorvelCreateMovieDecoder";
constexpr int MOVIE_DECODER_INTERFACE_VERSION = 1;
using MovieDecoderFactory = IMovieDecoder* (*)(int interfaceVersion);

// A new decoder from the module beside the program, loaded by the first call and kept loaded.
// Null when the module is missing or broken: the first such call writes why to stderr, later ones
// stay silent. A module that found no room to load sets outOfMemory (where given) and is loaded
// again by the next call.
std::unique_ptr<IMovieDecoder> createMovieDecoder(bool* outOfMemory = nullptr);

} // namespace quorvel
