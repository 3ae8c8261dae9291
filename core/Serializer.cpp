#include "core/Serializer.h"

#include <algorithm>
#include <vector>

namespace quorvel {

std::vector<std::shared_ptr<ISerializerExtension>> serializerExtensions;

CSerializer::CSerializer()
    : stream(std::make_shared<CBinaryStream>())
{
    openRecords.push_back(CRecord {});
}

CSerializer::CSerializer(uint32_t minimumChunkSize)
    : stream(std::make_shared<CBinaryStream>(minimumChunkSize))
{
    openRecords.push_back(CRecord {});
}

void CSerializer::beginWriteField(uint32_t tag, bool record)
{
    uint32_t position = stream->getPosition();
    // Tag 0 is positional and never enters a table; a tag written twice keeps its last offset.
    if (tag != 0 && !openRecords.empty())
        openRecords.back().tags[tag] = position;
    if (record)
        openRecords.push_back(CRecord { position, {} });
}

void CSerializer::endWriteRecord()
{
    if (openRecords.empty())
        return;
    closedRecords.push_back(std::move(openRecords.back()));
    openRecords.pop_back();
}

void CSerializer::writeRecordTable()
{
    writeValue(static_cast<uint32_t>(closedRecords.size()));
    for (const CRecord& record : closedRecords) {
        writeValue(record.start);
        writeValue(static_cast<uint32_t>(record.tags.size()));
        for (const auto& [tag, offset] : record.tags) {
            writeValue(tag);
            writeValue(offset);
        }
    }
}

std::shared_ptr<CMemory> CSerializer::finish()
{
    if (!openRecords.empty()) {
        uint32_t tableOffset = stream->getPosition();
        // Normally only the root is still open; records a writer left open are closed with it.
        while (!openRecords.empty())
            endWriteRecord();
        writeRecordTable();
        writeValue(tableOffset);
    }
    return stream->flatten();
}

void CSerializer::reset()
{
    stream->clear();
    openRecords.clear();
    closedRecords.clear();
    layout = LAYOUT_CURRENT;
    openRecords.push_back(CRecord {});
}

void CSerializer::beginRead(std::shared_ptr<CMemory> buffer, int readLayout)
{
    stream->attach(std::move(buffer));
    layout = readLayout;
    // An honest archive reads each text once; eight times its size leaves room for readers that
    // look at a field twice.
    textBudget = 8ull * stream->getReadSize() + 1024 * 1024;
    openRecords.clear();
    closedRecords.clear();
    if (layout == LAYOUT_LEGACY) {
        CRecord root;
        readTagTable(root, 0);
        openRecords.push_back(std::move(root));
        return;
    }
    uint32_t size = stream->getReadSize();
    if (size >= 4) {
        uint32_t tableOffset = 0;
        stream->setPosition(size - 4);
        readValue(tableOffset);
        // A table offset that is not inside the buffer leaves the archive without records.
        if (tableOffset < size - 4)
            readRecordTable(tableOffset);
    }
    if (!closedRecords.empty()) {
        openRecords.push_back(std::move(closedRecords.front()));
        closedRecords.pop_front();
    }
    stream->setPosition(0);
}

void CSerializer::readRecordTable(uint32_t offset)
{
    stream->setPosition(offset);
    uint32_t count = 0;
    if (!readValue(count))
        return;
    // Every record needs at least 8 bytes, so a corrupt count ends with the bytes.
    std::vector<CRecord> records;
    records.reserve(std::min<uint64_t>(count, remaining() / 8));
    for (uint32_t i = 0; i < count; ++i) {
        CRecord record;
        if (!readValue(record.start) || !readTagTable(record, 0))
            break;
        records.push_back(std::move(record));
    }
    // Ordered by start; a start listed twice keeps the record read first. Sorting (start, index)
    // pairs moves each record once instead of at every step of the sort.
    std::vector<std::pair<uint32_t, uint32_t>> order;
    order.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        order.emplace_back(records[i].start, static_cast<uint32_t>(i));
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && order[i].first == order[i - 1].first)
            continue;
        closedRecords.push_back(std::move(records[order[i].second]));
    }
}

bool CSerializer::readIntSetMap(std::map<int, std::set<int>>& out, uint32_t maxElements)
{
    // Every entry takes eight bytes and every element four, so the loops end with the bytes
    // whatever the counts say; the cap bounds what one entry's set may take beyond its bytes.
    out.clear();
    uint32_t count = 0;
    if (!readValue(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0;
        uint32_t elements = 0;
        if (!readValue(key) || !readValue(elements) || elements > maxElements)
            return false;
        std::set<int> set;
        for (uint32_t j = 0; j < elements; ++j) {
            int32_t element = 0;
            if (!readValue(element))
                return false;
            set.insert(element);
        }
        out.emplace(key, std::move(set));
    }
    return true;
}

bool CSerializer::readTagTable(CRecord& record, uint64_t base)
{
    uint32_t count = 0;
    if (!readValue(count))
        return false;
    if (static_cast<uint64_t>(count) * 8 > remaining())
        return false;
    uint64_t size = stream->getReadSize();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag = 0;
        uint32_t offset = 0;
        readValue(tag);
        readValue(offset);
        // An offset past the end is kept as the end, where every read fails.
        record.tags[tag] = static_cast<uint32_t>(std::min(base + offset, size));
    }
    return true;
}

bool CSerializer::beginReadField(uint32_t tag, bool record)
{
    if (tag != 0) {
        if (openRecords.empty())
            return true;
        const auto& tags = openRecords.back().tags;
        auto found = tags.find(tag);
        if (found == tags.end())
            return true;
        stream->setPosition(found->second);
    }
    if (!record)
        return false;
    if (layout == LAYOUT_LEGACY) {
        uint64_t start = stream->getPosition();
        uint32_t length = 0;
        if (!readValue(length))
            return true;
        CRecord nested;
        // The end is kept inside the buffer so leaving the record can never wrap the position around.
        nested.start = static_cast<uint32_t>(std::min<uint64_t>(start + 4 + length, stream->getReadSize()));
        if (!readTagTable(nested, start + 4))
            return true;
        openRecords.push_back(std::move(nested));
        return false;
    }
    // Current layout: records are entered strictly in the order of their starts, whatever their tags.
    if (closedRecords.empty())
        return true;
    stream->setPosition(closedRecords.front().start);
    openRecords.push_back(std::move(closedRecords.front()));
    closedRecords.pop_front();
    return false;
}

void CSerializer::endReadRecord()
{
    if (openRecords.empty())
        return;
    if (layout == LAYOUT_LEGACY)
        stream->setPosition(openRecords.back().start);
    openRecords.pop_back();
}

void CSerializer::writeString(const std::string& value)
{
    // A text longer than a u32 length can say fails the stream at its bytes, so the cut length
    // written first never reaches an archive.
    writeValue(static_cast<uint32_t>(value.size()));
    writeBytes(value.data(), value.size());
}

bool CSerializer::readTextMap(std::unordered_map<std::string, std::string>& out)
{
    uint32_t count = 0;
    if (!readValue(count))
        return false;
    // Each pair takes at least its two lengths, so a huge count ends with the bytes.
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::string text;
        if (!readString(key) || !readString(text))
            return false;
        out.emplace(std::move(key), std::move(text));
    }
    return true;
}

bool CSerializer::readString(std::string& value)
{
    uint32_t length = 0;
    if (!readValue(length)) {
        value.clear();
        return false;
    }
    if (length > textBudget) {
        value.clear();
        stream->setPosition(stream->getReadSize());
        return false;
    }
    textBudget -= length;
    if (length <= remaining()) {
        value.assign(stream->current(), length);
        stream->setPosition(stream->getPosition() + length);
        return true;
    }
    // A cut-off string reads as that many NUL bytes, but never more than the whole buffer holds, and it
    // ends the reading: leaving the position behind the length would let a loop over a corrupt count
    // allocate the buffer's size again and again.
    uint32_t size = stream->getReadSize();
    value.assign(length <= size ? length : 0, '\0');
    stream->setPosition(size);
    return false;
}

bool CSerializer::writeExtension(std::any& value)
{
    for (const auto& extension : serializerExtensions) {
        if (extension && extension->serialize(*this, value))
            return true;
    }
    return false;
}

bool CSerializer::readExtension(std::any& value)
{
    for (const auto& extension : serializerExtensions) {
        if (extension && extension->deserialize(*this, value))
            return true;
    }
    return false;
}

void CSerializer::writeExtensionRecord(std::any& value)
{
    if (!raw)
        beginWriteField(0, true);
    writeExtension(value);
    if (!raw)
        endWriteRecord();
}

bool CSerializer::readExtensionRecord(std::any& value)
{
    if (raw) {
        const uint32_t before = getPosition();
        return readExtension(value) && getPosition() != before;
    }
    if (beginReadField(0, true))
        return false;
    readExtension(value);
    endReadRecord();
    return true;
}

} // namespace quorvel
