// The shapes of the save files' fields beyond the archive's own values: counted lists, texts, object
// maps and maps of lists. The slot's fields and the screen's share them.
#pragma once

#include "core/Serializer.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace quorvel {

// A field holding a count, then that many entries.
template <class C, class W>
void writeCounted(CSerializer& archive, uint32_t tag, const C& entries, W writeEntry)
{
    archive.beginField(tag);
    archive.writeValue(static_cast<uint32_t>(entries.size()));
    for (const auto& entry : entries)
        writeEntry(entry);
}

// Empties target when the field is present, then reads entries until readEntry finds the bytes
// ended (false). Every entry takes bytes, so a forged count ends with the data.
template <class C, class R>
void readCounted(CSerializer& archive, uint32_t tag, C& target, R readEntry)
{
    if (!archive.enterField(tag))
        return;
    target.clear();
    uint32_t count = 0;
    if (!archive.readValue(count))
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (!readEntry())
            return;
}

template <class C>
void writeStrings(CSerializer& archive, uint32_t tag, const C& list)
{
    writeCounted(archive, tag, list, [&](const std::string& text) { archive.writeString(text); });
}

template <class C>
void readStrings(CSerializer& archive, uint32_t tag, C& list)
{
    readCounted(archive, tag, list, [&] {
        std::string text;
        if (!archive.readString(text))
            return false;
        list.insert(list.end(), std::move(text));
        return true;
    });
}

// Per key its text or int32, then its object.
template <class K, class T>
void writeObjectMap(CSerializer& archive, uint32_t tag, const std::map<K, T>& map)
{
    writeCounted(archive, tag, map, [&](const auto& entry) {
        if constexpr (std::is_same_v<K, int>)
            archive.writeValue(static_cast<int32_t>(entry.first));
        else
            archive.writeString(entry.first);
        archive.write(entry.second);
    });
}

template <class K, class T>
void readObjectMap(CSerializer& archive, uint32_t tag, std::map<K, T>& map)
{
    readCounted(archive, tag, map, [&] {
        K key {};
        T value;
        bool keyRead;
        if constexpr (std::is_same_v<K, int>) {
            int32_t stored = 0;
            keyRead = archive.readValue(stored);
            key = stored;
        } else {
            keyRead = archive.readString(key);
        }
        if (!keyRead || !archive.readObject(value))
            return false;
        map[key] = std::move(value);
        return true;
    });
}

// Block lists, font stacks and tween lists: per key its text, a count, then one element each.
template <class L, class W>
void writeListMap(CSerializer& archive, uint32_t tag, const std::map<std::string, L>& map, W writeElement)
{
    writeCounted(archive, tag, map, [&](const auto& entry) {
        archive.writeString(entry.first);
        archive.writeValue(static_cast<uint32_t>(entry.second.size()));
        for (const auto& element : entry.second)
            writeElement(element);
    });
}

// readElement fills one element; false when the bytes ended.
template <class L, class R>
void readListMap(CSerializer& archive, uint32_t tag, std::map<std::string, L>& map, R readElement)
{
    readCounted(archive, tag, map, [&] {
        std::string key;
        uint32_t size = 0;
        if (!archive.readString(key) || !archive.readValue(size))
            return false;
        L& list = map[key];
        for (uint32_t j = 0; j < size; ++j) {
            typename L::value_type element;
            if (!readElement(element))
                return false;
            list.push_back(std::move(element));
        }
        return true;
    });
}

template <class L>
void writeListMap(CSerializer& archive, uint32_t tag, const std::map<std::string, L>& map)
{
    writeListMap(archive, tag, map, [&](const auto& element) { archive.write(element); });
}

template <class L>
void readListMap(CSerializer& archive, uint32_t tag, std::map<std::string, L>& map)
{
    readListMap(archive, tag, map, [&](auto& element) { return archive.readObject(element); });
}

} // namespace quorvel
