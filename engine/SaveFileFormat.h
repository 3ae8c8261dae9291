// The container every save file shares: "BOW", a kind byte, a version, and the body as one zlib
// stream (from version 1002 on, with the body's length in front of it). Save files come from the
// player's disk and from the save exchange, so reading trusts no field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

namespace SaveFileFormat {

constexpr char kSlot = 'S';
constexpr char kGlobal = 'G';
constexpr char kSystem = 'X';
constexpr uint32_t kWrittenVersion = 1003;
constexpr uint32_t kOldestVersion = 1000;
constexpr uint32_t kNewestVersion = 1099;
constexpr size_t kHeaderSize = 12;
// A declared body length is believed only up to this size and up to what the compressed bytes can
// hold (deflate never expands more than about 1032 to 1), so a forged length allocates nothing big.
constexpr uint32_t kMaxBodySize = 256u << 20;
constexpr uint64_t kMaxInflateRatio = 1032;

struct Contents {
    char kind = 0;
    uint32_t version = 0;
    std::vector<unsigned char> body;
};

// Header and compressed body (level 9, window 15, memory level 8), version kWrittenVersion. Empty
// when the body cannot be compressed (no memory for the compressor, a body beyond kMaxBodySize):
// there is then no file to write.
std::vector<unsigned char> encode(char kind, const void* body, size_t length);

// Reads a whole file. True on failure, with the reason in why: too short, no "BOW", a version
// outside 1000 to 1099, a length beyond the caps, or a stream that is damaged, ends early or does
// not end exactly at the declared length. Versions 1000 and 1001 hold the body uncompressed.
bool decode(const void* data, size_t size, Contents& out, std::string& why);

} // namespace SaveFileFormat

} // namespace quorvel
