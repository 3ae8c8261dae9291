// Movie fixtures: clips made by the ffmpeg program (never by the code under test), MJA files built
// byte by byte, and a reference Theora decode through libtheora with the textbook colour formula.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

// Runs ffmpeg with these arguments (after "-v error -y") writing output; false when it fails.
bool makeClip(const std::filesystem::path& output, const std::string& arguments);

// One MJA frame: the colour JPEG and, for a file with alpha, the greyscale one.
struct MjaFrame {
    std::string colour;
    std::string alpha;
};
std::string buildMja(int32_t framesPerSecond, bool withAlpha, const std::vector<MjaFrame>& frames);
// A w x h JPEG of one colour (r, g, b), or a grey one of one level.
std::string solidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b);
std::string greyJpeg(int width, int height, uint8_t level);

// The first frame of the file's Theora stream as B, G, R bytes per pixel of the picture, by the
// floating-point formula; empty when it cannot be decoded.
std::vector<uint8_t> referenceFirstFrame(const std::filesystem::path& file, int& width, int& height);

// The file's Ogg pages that carry no frame (the three headers), so a movie with nothing to show.
std::string headerPagesOnly(const std::filesystem::path& file);
// The file with the Theora frame-rate numerator set to value (page checksums made anew).
std::string withFrameRateNumerator(const std::filesystem::path& file, uint32_t value);
// The file with the Theora coded frame set to width x height macroblocks of 16 pixels (checksums made anew).
std::string withFrameMacroblocks(const std::filesystem::path& file, uint16_t width, uint16_t height);

std::string readFile(const std::filesystem::path& file);

} // namespace quorvel
