// The tagged binary archive behind saves, snapshots and pack indexes.
//
// Fields are written in order; a non-zero tag enters the field's offset in the tag table of the
// innermost record, so a reader can find it by tag and tolerate what is missing. Objects are nested
// records. The current layout keeps every tag table in a record table at the end:
//     content | u32 n, n x (u32 start, u32 m, m x (u32 tag, u32 offset)) | u32 offset of the table
// The legacy layout (read only) puts each record's tag table in front of its content.
//
// Everything read is outside input: every read is checked against the bytes that remain. A field
// that is absent, or a number whose bytes ran out, leaves its target unchanged. A text that is
// present but cut short does not: it reads as empty when its length is missing, and as that many
// NUL bytes when only its bytes are (see readString); a map is emptied before its pairs are read.
#pragma once

#include "core/BinaryStream.h"
#include "core/Memory.h"
#include "core/Serializable.h"

#include <bit>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

static_assert(std::endian::native == std::endian::little, "archive fields are copied as little-endian bytes");

class CSerializer {
public:
    enum LAYOUT : int {
        LAYOUT_CURRENT = 0,
        LAYOUT_LEGACY = 1,
    };

    struct CRecord {
        // Where the content begins; for a legacy record being read, where the record ends.
        uint32_t start = 0;
        std::unordered_map<uint32_t, uint32_t> tags;
    };

    CSerializer();
    explicit CSerializer(uint32_t minimumChunkSize);

    bool isRaw() const { return raw; }
    // A raw archive has no tags and no records: every field is positional and objects are inline.
    void setRaw(bool value) { raw = value; }
    int getLayout() const { return layout; }
    const std::shared_ptr<CBinaryStream>& getStream() const { return stream; }
    const std::deque<CRecord>& getOpenRecords() const { return openRecords; }
    const std::deque<CRecord>& getClosedRecords() const { return closedRecords; }

    // Writing.
    void beginWriteField(uint32_t tag, bool record);
    void endWriteRecord();
    void writeRecordTable();
    // Closes the root, appends the record table and its offset, and returns the archive's bytes;
    // null when they would pass the 4 GiB a u32 offset reaches, as no reader could find them.
    std::shared_ptr<CMemory> finish();
    // Empties everything and opens a fresh root, to reuse the object for another archive.
    void reset();
    void writeBytes(const void* bytes, uint64_t n) { stream->append(bytes, n); }

    // Reading.
    void beginRead(std::shared_ptr<CMemory> buffer, int readLayout);
    void beginReadCurrentLayout(std::shared_ptr<CMemory> buffer) { beginRead(std::move(buffer), LAYOUT_CURRENT); }
    // True when the field is absent; otherwise the position is at the field (or inside the new record).
    bool beginReadField(uint32_t tag, bool record);
    // Leaves the record entered by the last successful beginReadField(tag, true).
    void endReadRecord();
    void readRecordTable(uint32_t offset);
    // Reads u32 m and m (tag, offset) pairs at the position, each offset moved by base.
    bool readTagTable(CRecord& record, uint64_t base);
    // Positional bytes; false (target untouched) when fewer than n remain.
    bool readBytes(void* out, uint32_t n) { return stream->read(out, n); }
    uint32_t getPosition() const { return stream->getPosition(); }
    uint32_t remaining() const { return stream->remaining(); }

    // Values of open type are offered to each registered extension until one takes them.
    bool writeExtension(std::any& value);
    bool readExtension(std::any& value);
    // The same, each value in a record of its own (inline in a raw archive). Reading is false when
    // no value is left: an absent record, or an inline one that consumed nothing.
    void writeExtensionRecord(std::any& value);
    bool readExtensionRecord(std::any& value);

    // Fields of a writer's or reader's own layout. Raw archives have no tags, so there a field is
    // positional and always present.
    void beginField(uint32_t tag)
    {
        if (!raw)
            beginWriteField(tag, false);
    }
    // True when the field is present; the position is then at its value.
    bool enterField(uint32_t tag) { return raw || !beginReadField(tag, false); }
    // One nested object of a stored list or map. False when none is left: an absent record in a
    // tagged archive, or an inline one that consumed nothing, which ends a loop over a stored count.
    template <class T>
    bool readObject(T& object);

    // Typed helpers. Supported: arithmetic values (int32, u32, float, bool, char, ...), std::string,
    // serializable objects (nested records), std::unordered_map<std::string, std::string>,
    // std::map<int, std::set<int>> (written only; read entry by entry as std::pair<int, std::set<int>>)
    // and std::deque or std::vector of serializable objects (a count, then one nested record per element).
    template <class T>
    void write(const T& value, uint32_t tag = 0);
    template <class T>
    void read(T& value, uint32_t tag = 0);

    // Positional bodies, for readers and writers of their own containers. Each read returns false
    // when the bytes ran out; a loop over a stored count must stop then.
    void writeString(const std::string& value);
    bool readString(std::string& value);
    // The positional form of a text map: a count, then name and text pairs, added to out (a name that
    // occurs twice keeps its first text). False when the bytes end before the last pair.
    bool readTextMap(std::unordered_map<std::string, std::string>& out);
    template <class T>
    bool readValue(T& value);
    template <class T>
    void writeValue(const T& value);
    // The positional form write gives a std::map<int, std::set<int>>, read whole into out (a key
    // that occurs twice keeps its first set). False, with out unspecified, when the bytes end early
    // or an entry holds more than maxElements: such a record is damaged or forged.
    bool readIntSetMap(std::map<int, std::set<int>>& out, uint32_t maxElements);

private:
    template <class T>
    struct IsListOfObjects : std::false_type { };
    template <class T>
    struct IsListOfObjects<std::deque<T>> : std::bool_constant<SerializableObject<T>> { };
    template <class T>
    struct IsListOfObjects<std::vector<T>> : std::bool_constant<SerializableObject<T>> { };

    int layout = LAYOUT_CURRENT;
    std::shared_ptr<CBinaryStream> stream;
    bool raw = false;
    // Bytes of text one read may still hand out. Tag tables may point any number of fields at the
    // same string, so without a bound a small crafted save could ask for copies without end.
    uint64_t textBudget = 0;
    std::deque<CRecord> openRecords;
    std::deque<CRecord> closedRecords;
};

template <class T>
bool CSerializer::readValue(T& value)
{
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_same_v<T, bool>) {
        // Any non-zero byte is true; copying the byte into a bool directly could make an invalid bool.
        uint8_t byte;
        if (!readBytes(&byte, 1))
            return false;
        value = byte != 0;
        return true;
    } else {
        T copy;
        if (!readBytes(&copy, sizeof(T)))
            return false;
        value = copy;
        return true;
    }
}

template <class T>
void CSerializer::writeValue(const T& value)
{
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = value ? 1 : 0;
        writeBytes(&byte, 1);
    } else {
        writeBytes(&value, sizeof(T));
    }
}

template <class T>
bool CSerializer::readObject(T& object)
{
    if (raw) {
        const uint32_t before = getPosition();
        object.deserialize(*this);
        return getPosition() != before;
    }
    if (beginReadField(0, true))
        return false;
    object.deserialize(*this);
    endReadRecord();
    return true;
}

template <class T>
void CSerializer::write(const T& value, uint32_t tag)
{
    if constexpr (SerializableObject<T>) {
        if (raw) {
            value.serialize(*this);
            return;
        }
        beginWriteField(tag, true);
        value.serialize(*this);
        endWriteRecord();
    } else {
        if (!raw)
            beginWriteField(tag, false);
        if constexpr (std::is_arithmetic_v<T>) {
            writeValue(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            writeString(value);
        } else if constexpr (std::is_same_v<T, std::unordered_map<std::string, std::string>>) {
            writeValue(static_cast<uint32_t>(value.size()));
            for (const auto& [key, text] : value) {
                writeString(key);
                writeString(text);
            }
        } else if constexpr (std::is_same_v<T, std::map<int, std::set<int>>>) {
            writeValue(static_cast<uint32_t>(value.size()));
            for (const auto& [key, elements] : value) {
                writeValue(static_cast<int32_t>(key));
                writeValue(static_cast<uint32_t>(elements.size()));
                for (int element : elements)
                    writeValue(static_cast<int32_t>(element));
            }
        } else if constexpr (IsListOfObjects<T>::value) {
            writeValue(static_cast<uint32_t>(value.size()));
            for (const auto& element : value)
                write(element, 0);
        } else {
            static_assert(!sizeof(T), "no archive encoding for this type");
        }
    }
}

template <class T>
void CSerializer::read(T& value, uint32_t tag)
{
    if constexpr (SerializableObject<T>) {
        if (raw) {
            value.deserialize(*this);
            return;
        }
        if (beginReadField(tag, true))
            return;
        value.deserialize(*this);
        endReadRecord();
    } else {
        if (!enterField(tag))
            return;
        if constexpr (std::is_arithmetic_v<T>) {
            readValue(value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            readString(value);
        } else if constexpr (std::is_same_v<T, std::unordered_map<std::string, std::string>>) {
            value.clear();
            readTextMap(value);
        } else if constexpr (std::is_same_v<T, std::pair<int, std::set<int>>>) {
            int32_t key = 0;
            uint32_t count = 0;
            if (!readValue(key) || !readValue(count))
                return;
            value.first = key;
            for (uint32_t i = 0; i < count; ++i) {
                int32_t element;
                if (!readValue(element))
                    break;
                value.second.insert(element);
            }
        } else if constexpr (IsListOfObjects<T>::value) {
            uint32_t count = 0;
            if (!readValue(count))
                return;
            for (uint32_t i = 0; i < count; ++i) {
                typename T::value_type element;
                if (raw) {
                    // Inline objects have no record to run out of: an element that finds no bytes
                    // to consume ends the loop, or a corrupt count would append empty elements.
                    uint32_t before = getPosition();
                    element.deserialize(*this);
                    if (getPosition() == before)
                        break;
                } else {
                    if (beginReadField(0, true))
                        break;
                    element.deserialize(*this);
                    endReadRecord();
                }
                value.push_back(std::move(element));
            }
        } else {
            static_assert(!sizeof(T), "no archive encoding for this type");
        }
    }
}

} // namespace quorvel
