/*
 * Assembles a PSD file in memory, in the order the format stores it: header, layer section, merged
 * picture. Parts that are preceded by their length are built in buffers of their own first, so
 * that the size is known when it is written. Layer channels and the merged picture share
 * encodePlane, which packs row by row through packBits. The input is written as given, so a test
 * must keep sizes and planes consistent itself.
 */
#include "tests/support/PsdWriter.h"

namespace quorvel {

namespace {

// Each writer keeps only the low bits of its value and puts the high byte first: u32(0x01020304)
// appends 01 02 03 04. Negative numbers cast to unsigned come out as two's complement.
struct BigEndian {
    std::string bytes;
    void u8(uint32_t v) { bytes += static_cast<char>(v & 0xFF); }
    void u16(uint32_t v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v)
    {
        u16(v >> 16);
        u16(v);
    }
    void raw(const std::string& s) { bytes += s; }
};

// One plane (height rows of width bytes) as the channel data stores it, without the compression word.
std::string encodePlane(const std::vector<uint8_t>& plane, int width, int height, bool packBits,
    std::string* counts = nullptr)
{
    std::string data;
    if (!packBits) {
        // A raw plane is copied whole; width and height play no part and counts is left alone.
        data.assign(plane.begin(), plane.end());
        return data;
    }
    BigEndian table;
    for (int y = 0; y < height; ++y) {
        std::string row = CPsdWriter::packBits(plane.data() + static_cast<size_t>(y) * width, width);
        table.u16(static_cast<uint32_t>(row.size()));
        data += row;
    }
    // The merged picture wants the row lengths of all planes ahead of any data, so they go to the
    // caller's string. A layer channel has its own lengths directly before its rows.
    if (counts) {
        *counts += table.bytes;
        return data;
    }
    return table.bytes + data;
}

} // namespace

// A run is stored as 257 - length and the byte, literals as length - 1 and the bytes. The row 5 5
// 5 5 1 2 becomes 253 5, then 1 1 2. Both kinds stop at 128 bytes, the most one header byte can
// express.
std::string CPsdWriter::packBits(const uint8_t* row, size_t count)
{
    std::string out;
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out += static_cast<char>(257 - run);
            out += static_cast<char>(row[i]);
            i += run;
            continue;
        }
        size_t start = i;
        while (i < count && i - start < 128) {
            // Literals end where three equal bytes begin; a pair stays among them. The run check
            // above has ruled out such a triple at start, so at least one byte is taken and the
            // length below cannot underflow.
            if (i + 2 < count && row[i] == row[i + 1] && row[i] == row[i + 2])
                break;
            ++i;
        }
        out += static_cast<char>(i - start - 1);
        out.append(reinterpret_cast<const char*>(row + start), i - start);
    }
    return out;
}

std::string CPsdWriter::build(const Document& document)
{
    BigEndian out;
    out.raw("8BPS");
    out.u16(1);
    out.raw(std::string(6, '\0'));
    out.u16(document.channelCount);
    out.u32(static_cast<uint32_t>(document.height));
    out.u32(static_cast<uint32_t>(document.width));
    out.u16(document.depth);
    out.u16(document.colorMode);
    out.u32(0); // colour mode data
    out.u32(4); // image resources: one padding word the reader must skip
    out.u32(0);

    BigEndian layers;
    if (!document.layers.empty()) {
        BigEndian records;
        // The records of all layers come before the pixel data of the first, so the two are
        // collected apart, in the same layer and channel order.
        BigEndian channelData;
        records.u16(static_cast<uint32_t>(document.layers.size()));
        for (const Layer& layer : document.layers) {
            records.u32(static_cast<uint32_t>(layer.top));
            records.u32(static_cast<uint32_t>(layer.left));
            records.u32(static_cast<uint32_t>(layer.bottom));
            records.u32(static_cast<uint32_t>(layer.right));
            records.u16(static_cast<uint32_t>(layer.channels.size()));
            const int width = layer.right - layer.left;
            const int height = layer.bottom - layer.top;
            for (const Channel& channel : layer.channels) {
                // An empty or inverted rectangle counts as zero rows and columns, which keeps
                // negative sizes out of the packing loop.
                std::string data = encodePlane(channel.plane, width > 0 ? width : 0, height > 0 ? height : 0,
                    layer.packBits);
                records.u16(static_cast<uint16_t>(channel.id));
                // The length includes the two-byte compression word, which goes into channelData
                // just ahead of the data.
                records.u32(static_cast<uint32_t>(data.size() + 2));
                channelData.u16(layer.packBits ? 1 : 0);
                channelData.raw(data);
            }
            records.raw("8BIM");
            // Written without padding, so the key needs exactly four characters for the fields
            // after it to stay in place.
            records.raw(layer.blendKey);
            records.u8(layer.opacity);
            records.u8(0); // clipping
            records.u8(0); // flags
            records.u8(0); // filler
            // The extra data length: the reader skips it with the three bytes before it.
            BigEndian extra;
            extra.u32(0); // layer mask data
            extra.u32(0); // blending ranges
            std::string name;
            name += static_cast<char>(layer.name.size());
            name += layer.name;
            // The padding counts the length byte: "bg" takes three bytes and gets one zero, "abc"
            // fills four and gets none.
            while (name.size() % 4 != 0)
                name += '\0';
            extra.raw(name);
            if (layer.extraBlock) {
                extra.raw("8BIMluni");
                extra.u32(4);
                extra.u32(0);
            }
            records.u32(static_cast<uint32_t>(extra.bytes.size()));
            records.raw(extra.bytes);
        }
        std::string info = records.bytes + channelData.bytes;
        // The padding byte that makes the size even is included in the length written below.
        if (info.size() % 2)
            info += '\0';
        layers.u32(static_cast<uint32_t>(info.size())); // layer information length
        layers.raw(info);
    }
    out.u32(static_cast<uint32_t>(layers.bytes.size())); // layer and mask section length
    out.raw(layers.bytes);

    out.u16(document.compression);
    const bool packed = document.compression == 1;
    // Stays empty for a raw picture. Three packed planes of two rows give six lengths, 12 bytes,
    // before the first plane.
    std::string counts;
    std::string planes;
    for (const auto& plane : document.merged)
        planes += encodePlane(plane, document.width, document.height, packed, &counts);
    out.raw(counts);
    out.raw(planes);
    return out.bytes;
}

} // namespace quorvel
