// Builds little-endian byte fixtures by hand, independently of the engine's own writers, so tests
// compare the engine against the format rather than against itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CMemory;

class CByteBuilder {
public:
    CByteBuilder& u8(uint8_t value);
    CByteBuilder& u32(uint32_t value);
    CByteBuilder& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    CByteBuilder& f32(float value);
    // u32 length, then the bytes: the archive's string field.
    CByteBuilder& text(const std::string& value);
    CByteBuilder& raw(const std::string& value);
    CByteBuilder& raw(const std::vector<uint8_t>& value);
    CByteBuilder& zeros(size_t count);
    void patchU32(size_t at, uint32_t value);

    size_t size() const { return bytes.size(); }
    const std::vector<uint8_t>& data() const { return bytes; }
    std::string str() const { return std::string(bytes.begin(), bytes.end()); }
    std::shared_ptr<CMemory> memory() const;

private:
    std::vector<uint8_t> bytes;
};

} // namespace quorvel
