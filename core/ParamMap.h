// The parameters of a script block: text values by text key, keys in plain byte order, each key once.
//
// A loaded scenario keeps every block of every file for the whole session, and most blocks hold one
// to six short parameters. A node-based map costs about a hundred bytes per parameter before the text
// itself, more than the script text it came from, so the pairs are packed into one allocation:
//     u32 bytes used | (varint key length, varint value length, key, value) for each pair
// sorted by key. Lookups walk the entries, which is as fast as a tree for a handful of keys. A short
// buffer lies in a slot pool, by the ten thousand at a scenario's load, beside the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

class CParamMap {
public:
    using value_type = std::pair<std::string_view, std::string_view>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CParamMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return entry; }
        pointer operator->() const { return &entry; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return position == other.position; }

    private:
        friend class CParamMap;
        const_iterator(const char* position, const char* end);
        void decode();

        const char* position = nullptr;
        const char* end = nullptr;
        const char* next = nullptr;
        value_type entry;
    };
    using iterator = const_iterator;

    CParamMap() = default;
    // Pairs in any order; a later pair of the same key replaces an earlier one.
    CParamMap(std::initializer_list<value_type> pairs);
    CParamMap(std::string_view key, std::string_view value);
    CParamMap(const CParamMap& other);
    CParamMap(CParamMap&& other) noexcept = default;
    CParamMap& operator=(const CParamMap& other);
    CParamMap& operator=(CParamMap&& other) noexcept = default;
    ~CParamMap() = default;

    bool empty() const { return !data; }
    std::size_t size() const;
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

    // The value, or the empty text when the key is absent (the tag handlers' rule for parameters).
    std::string get(std::string_view key) const;
    // Inserts or replaces.
    void set(std::string_view key, std::string_view value);
    // Inserts only when the key is new; false (and the first value kept) otherwise.
    bool insert(std::string_view key, std::string_view value);
    std::size_t erase(std::string_view key);
    void clear() { data.reset(); }
    void swap(CParamMap& other) noexcept { data.swap(other.data); }

    // Replaces the contents with the pairs (any order; a later pair of a key wins over an earlier one).
    // The vector is reordered and left with each key once; the texts it views are copied.
    void assign(std::vector<value_type>& pairs);

    bool operator==(const CParamMap& other) const;

private:
    // Gives a buffer back to where it came from, which its size tells.
    struct CBufferRelease {
        void operator()(char* buffer) const noexcept;
    };
    using CBuffer = std::unique_ptr<char[], CBufferRelease>;
    // A buffer of used bytes: a short one from the slot pool of its size, a long one from the heap.
    static CBuffer allocateBuffer(std::size_t used);

    // Rebuilds the buffer from sorted, unique entries.
    void build(const value_type* entries, std::size_t count);
    std::vector<value_type> entries() const;

    CBuffer data;
};

} // namespace quorvel
