// A mutated Ogg page or PNG chunk almost always fails its checksum, and the readers drop it there,
// so fuzz targets that should reach the decoders behind the container put the checksums right (and
// for PNG, compress the picture data) before handing the bytes on.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvel {

// Every whole page from each "OggS" on gets the CRC of its header (checksum field zeroed) and body:
// polynomial 0x04C11DB7, most significant bit first, no initial or final inversion.
inline void fixOggPageChecksums(std::string& bytes)
{
    static const auto table = [] {
        std::array<uint32_t, 256> entries {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entries[i] = r;
        }
        return entries;
    }();
    constexpr size_t kHeaderSize = 27;
    size_t page = bytes.find("OggS");
    while (page != std::string::npos && page + kHeaderSize <= bytes.size()) {
        auto* p = reinterpret_cast<unsigned char*>(bytes.data()) + page;
        const size_t segments = p[26];
        if (page + kHeaderSize + segments > bytes.size())
            return;
        size_t bodySize = 0;
        for (size_t i = 0; i < segments; ++i)
            bodySize += p[kHeaderSize + i];
        const size_t pageSize = kHeaderSize + segments + bodySize;
        if (page + pageSize > bytes.size())
            return;
        std::memset(p + 22, 0, 4);
        uint32_t crc = 0;
        for (size_t i = 0; i < pageSize; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
        for (int i = 0; i < 4; ++i)
            p[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
        page = bytes.find("OggS", page + pageSize);
    }
}

// Reads the bytes as a PNG file whose IDAT chunks hold the picture data uncompressed: the data of
// every IDAT is joined and deflated into one IDAT where the first stood, and every whole chunk gets
// its CRC. Bytes after the last whole chunk are kept as they are.
inline std::string packPngChunks(const std::string& bytes)
{
    constexpr size_t kSignatureSize = 8;
    auto be32 = [](const std::string& text, size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    auto putBe32 = [](std::string& text, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            text += static_cast<char>(value >> shift);
    };
    auto putChunk = [&](std::string& out, const std::string& type, const char* data, size_t size) {
        putBe32(out, static_cast<uint32_t>(size));
        const size_t typeAt = out.size();
        out += type;
        out.append(data, size);
        putBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt), static_cast<uInt>(4 + size))));
    };

    std::string pixels;
    size_t firstData = std::string::npos;
    struct Chunk {
        size_t at;
        uint32_t size;
    };
    std::vector<Chunk> chunks;
    size_t at = std::min(kSignatureSize, bytes.size());
    while (at + 12 <= bytes.size()) {
        const uint32_t size = be32(bytes, at);
        if (size > bytes.size() - at - 12)
            break;
        if (bytes.compare(at + 4, 4, "IDAT") == 0) {
            pixels.append(bytes, at + 8, size);
            if (firstData == std::string::npos)
                firstData = chunks.size();
        }
        chunks.push_back({ at, size });
        at += 12 + size;
    }

    std::string out = bytes.substr(0, std::min(kSignatureSize, bytes.size()));
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& chunk = chunks[i];
        const std::string type = bytes.substr(chunk.at + 4, 4);
        if (type != "IDAT") {
            putChunk(out, type, bytes.data() + chunk.at + 8, chunk.size);
        } else if (i == firstData) {
            uLongf packedSize = compressBound(static_cast<uLong>(pixels.size()));
            std::string packed(packedSize, '\0');
            compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(pixels.data()),
                      static_cast<uLong>(pixels.size()), 6);
            putChunk(out, "IDAT", packed.data(), packedSize);
        }
    }
    out.append(bytes, at, std::string::npos);
    return out;
}

} // namespace quorvel
