#include "tests/support/PackWriter.h"

#include "core/PackFile.h"
#include "core/Sha1.h"
#include "tests/support/ByteBuilder.h"

namespace quorvel {
namespace {

// The index block of versions 1 to 9 for entries whose data start at the given absolute offsets.
std::string indexBlock(int version, const CPackWriter::Entries& entries, const std::vector<uint32_t>& offsets)
{
    CByteBuilder b;
    if (version < 6) {
        // Legacy layout: the root's tag table (no tags) first, then the content; each nested
        // record is u32 X, its tag table and its content, and ends X bytes after X.
        b.u32(0).u32(uint32_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            b.text(entries[i].first);
            if (version == 1) {
                b.u32(offsets[i]).u32(uint32_t(entries[i].second.size()));
                continue;
            }
            CByteBuilder record;
            record.u32(0).text(CPackWriter::storedPath).u32(offsets[i]).u32(uint32_t(entries[i].second.size()));
            b.u32(uint32_t(record.size())).raw(record.data());
        }
        return b.str();
    }
    // Current layout: the content, then the record table (inner records in closing order, the
    // root last), then the table's offset.
    std::vector<uint32_t> starts;
    b.u32(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        b.text(entries[i].first);
        starts.push_back(uint32_t(b.size()));
        b.text(CPackWriter::storedPath).u32(offsets[i]).u32(uint32_t(entries[i].second.size()));
    }
    uint32_t tableAt = uint32_t(b.size());
    b.u32(uint32_t(starts.size() + 1));
    for (uint32_t start : starts)
        b.u32(start).u32(0);
    b.u32(0).u32(0);
    b.u32(tableAt);
    return b.str();
}

} // namespace

std::string CPackWriter::build(int version, const Entries& entries, Placement placement)
{
    std::string prefix;
    if (placement != Placement::PLAIN) {
        prefix = std::string(64, '\0');
        prefix[0] = 'M';
        prefix[1] = 'Z';
        prefix.replace(2, 14, "stub program  ");
    }
    const uint32_t base = uint32_t(prefix.size());
    if (placement == Placement::EXE_HEADER)
        prefix.replace(28, 4, CByteBuilder().u32(base).str());

    // The index's size does not depend on the offset values, so lay it out once with zeros.
    std::vector<uint32_t> offsets(entries.size(), 0);
    std::string index;
    if (version == 0) {
        index = std::string(4 + entries.size() * 268, '\0');
    } else {
        index = CByteBuilder().u32(0).str() + indexBlock(version, entries, offsets);
    }
    const uint32_t dataStart = base + 3 + uint32_t(index.size());
    uint32_t at = dataStart;
    for (size_t i = 0; i < entries.size(); ++i) {
        offsets[i] = at;
        at += uint32_t(entries[i].second.size());
    }

    std::string data;
    for (const auto& [name, bytes] : entries)
        data += bytes;
    if (version == 0) {
        CByteBuilder b;
        b.u32(uint32_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string field = entries[i].first.substr(0, 260);
            field.resize(260, '\0');
            b.raw(field).u32(offsets[i] - base).u32(uint32_t(entries[i].second.size()));
        }
        index = b.str();
    } else {
        std::string block = indexBlock(version, entries, offsets);
        if (version == 4 || version == 5 || version == 8 || version == 9) {
            // Each entry's byte p is XORed with byte p mod 20 of the SHA-1 of the block as the reader
            // has it after undoing the index XOR.
            Sha1Digest key = sha1Digest(block.data(), block.size());
            size_t position = 0;
            for (const auto& [name, bytes] : entries) {
                for (size_t p = 0; p < bytes.size(); ++p, ++position)
                    data[position] = char(uint8_t(data[position]) ^ key[p % 20]);
            }
        }
        if (version == 3 || version == 5 || version == 7 || version == 9) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = char(uint8_t(block[i]) ^ indexKeyTable[i % 20]);
        }
        index = CByteBuilder().u32(uint32_t(block.size())).str() + block;
    }
    std::string out = prefix + "pf" + char('0' + version) + index + data;
    if (placement == Placement::EXE_TRAILER)
        out += CByteBuilder().u32(base).str();
    return out;
}

} // namespace quorvel
