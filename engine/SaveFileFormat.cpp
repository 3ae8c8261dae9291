#include "engine/SaveFileFormat.h"

#include <cstring>
#include <zlib.h>

namespace quorvel {

namespace SaveFileFormat {

namespace {

void putU32(unsigned char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t getU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

std::vector<unsigned char> encode(char kind, const void* body, size_t length)
{
    std::vector<unsigned char> out(kHeaderSize);
    std::memcpy(out.data(), "BOW", 3);
    out[3] = static_cast<unsigned char>(kind);
    putU32(out.data() + 4, kWrittenVersion);
    putU32(out.data() + 8, static_cast<uint32_t>(length));

    // The whole body goes to the compressor in one call, whose counts are 32 bits wide.
    if (length > kMaxBodySize)
        return {};
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    out.resize(kHeaderSize + deflateBound(&stream, static_cast<uLong>(length)));
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(body));
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out.data() + kHeaderSize;
    stream.avail_out = static_cast<uInt>(out.size() - kHeaderSize);
    const int result = deflate(&stream, Z_FINISH);
    out.resize(kHeaderSize + stream.total_out);
    deflateEnd(&stream);
    // Anything short of the whole stream would be a file that no load reads back.
    if (result != Z_STREAM_END)
        return {};
    return out;
}

bool decode(const void* data, size_t size, Contents& out, std::string& why)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size < 8) {
        why = "too short";
        return true;
    }
    if (std::memcmp(bytes, "BOW", 3) != 0) {
        why = "not a save file";
        return true;
    }
    const uint32_t version = getU32(bytes + 4);
    if (version < kOldestVersion || version > kNewestVersion) {
        why = "unsupported version " + std::to_string(version);
        return true;
    }
    out.kind = static_cast<char>(bytes[3]);
    out.version = version;
    if (version <= 1001) {
        out.body.assign(bytes + 8, bytes + size);
        return false;
    }
    if (size < kHeaderSize) {
        why = "too short";
        return true;
    }
    const uint32_t length = getU32(bytes + 8);
    const uint64_t compressed = size - kHeaderSize;
    if (length > kMaxBodySize || length > compressed * kMaxInflateRatio + 64) {
        why = "body length " + std::to_string(length) + " out of range";
        return true;
    }
    std::vector<unsigned char> body(length);
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK) {
        why = "no inflater";
        return true;
    }
    stream.next_in = const_cast<Bytef*>(bytes + kHeaderSize);
    // Bytes past what zlib can take in one call cannot belong to a body of at most kMaxBodySize.
    stream.avail_in = static_cast<uInt>(compressed > 0xFFFFFFFFu ? 0xFFFFFFFFu : compressed);
    stream.next_out = body.data();
    stream.avail_out = length;
    const int result = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    // Z_STREAM_END with every declared byte: anything else is a damaged or forged file, and reading
    // a half-filled body would restore garbage.
    if (result != Z_STREAM_END || produced != length) {
        why = "damaged compressed body";
        return true;
    }
    out.body = std::move(body);
    return false;
}

} // namespace SaveFileFormat

} // namespace quorvel
