#include "core/ParamMap.h"

#include "platform/SlotPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr std::size_t HEADER_BYTES = 4; // u32 bytes used

uint32_t loadU32(const char* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void storeU32(char* p, uint32_t value) { std::memcpy(p, &value, sizeof value); }

std::size_t varintBytes(std::size_t value)
{
    if (value < 0x80) [[likely]] // keys and most values
        return 1;
    std::size_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

char* storeVarint(char* p, std::size_t value)
{
    while (value >= 0x80) {
        *p++ = static_cast<char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    *p++ = static_cast<char>(value);
    return p;
}

// Most keys and many values are a few bytes: copied here in two overlapping moves rather than by a
// call to memcpy, which costs more than the copy.
char* storeText(char* p, std::string_view text)
{
    const char* from = text.data();
    const std::size_t size = text.size();
    if (size >= 8 && size <= 16) {
        std::memcpy(p, from, 8);
        std::memcpy(p + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(p, from, 4);
        std::memcpy(p + size - 4, from + size - 4, 4);
    } else if (size > 16) {
        std::memcpy(p, from, size);
    } else {
        for (std::size_t i = 0; i < size; ++i) // an empty view may have no characters to copy from
            p[i] = from[i];
    }
    return p + size;
}

// The buffer is only ever written by build(), so its varints are well formed.
const char* loadVarint(const char* p, std::size_t& value)
{
    value = 0;
    int shift = 0;
    for (;;) {
        auto byte = static_cast<unsigned char>(*p++);
        value |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return p;
        shift += 7;
    }
}

// Buffers up to this size lie in pools, one for each multiple of POOL_STEP bytes: most blocks hold
// a line of text or a few short pairs.
constexpr std::size_t POOL_STEP = 8;
constexpr std::size_t POOLED_BYTES = 256;

using CBufferPools = std::array<CSlotPool*, POOLED_BYTES / POOL_STEP>;

// Set once, when the first buffer is made; read with no guard's check on every buffer after that.
std::atomic<const CBufferPools*> madeBufferPools { nullptr };

// Never destroyed: maps held by static objects may be destroyed after main returns.
[[gnu::noinline, gnu::cold]] const CBufferPools& makeBufferPools()
{
    static const CBufferPools* pools = [] {
        auto* made = new CBufferPools();
        for (std::size_t i = 0; i < made->size(); ++i)
            (*made)[i] = new CSlotPool((i + 1) * POOL_STEP);
        return made;
    }();
    madeBufferPools.store(pools, std::memory_order_release);
    return *pools;
}

CSlotPool& bufferPool(std::size_t used)
{
    const CBufferPools* pools = madeBufferPools.load(std::memory_order_acquire);
    return *(pools ? *pools : makeBufferPools())[(used - 1) / POOL_STEP];
}

} // namespace

void CParamMap::CBufferRelease::operator()(char* buffer) const noexcept
{
    // The header's byte count never changes once the buffer is built.
    const uint32_t used = loadU32(buffer);
    if (used <= POOLED_BYTES)
        bufferPool(used).release(buffer);
    else
        delete[] buffer;
}

CParamMap::CBuffer CParamMap::allocateBuffer(std::size_t used)
{
    if (used <= POOLED_BYTES)
        return CBuffer(static_cast<char*>(bufferPool(used).allocate()));
    return CBuffer(new char[used]);
}

CParamMap::const_iterator::const_iterator(const char* position, const char* end)
    : position(position), end(end)
{
    decode();
}

void CParamMap::const_iterator::decode()
{
    if (position == end) {
        next = end;
        entry = {};
        return;
    }
    std::size_t keyLength;
    std::size_t valueLength;
    const char* p = loadVarint(position, keyLength);
    p = loadVarint(p, valueLength);
    entry.first = std::string_view(p, keyLength);
    entry.second = std::string_view(p + keyLength, valueLength);
    next = p + keyLength + valueLength;
}

CParamMap::const_iterator& CParamMap::const_iterator::operator++()
{
    position = next;
    decode();
    return *this;
}

CParamMap::CParamMap(std::initializer_list<value_type> pairs)
{
    std::vector<value_type> list(pairs);
    assign(list);
}

CParamMap::CParamMap(std::string_view key, std::string_view value)
{
    const value_type entry { key, value };
    build(&entry, 1);
}

CParamMap::CParamMap(const CParamMap& other)
{
    if (other.data) {
        uint32_t used = loadU32(other.data.get());
        CBuffer copy = allocateBuffer(used);
        std::memcpy(copy.get(), other.data.get(), used);
        data = std::move(copy);
    }
}

CParamMap& CParamMap::operator=(const CParamMap& other)
{
    if (this != &other) {
        CParamMap copy(other);
        swap(copy);
    }
    return *this;
}

std::size_t CParamMap::size() const
{
    // Counted, not stored: a block holds a handful of pairs, and four bytes more in each of a long
    // scenario's hundreds of thousands of maps would cost megabytes.
    std::size_t count = 0;
    for (const_iterator it = begin(), stop = end(); it != stop; ++it)
        ++count;
    return count;
}

CParamMap::const_iterator CParamMap::begin() const
{
    if (!data)
        return const_iterator();
    return const_iterator(data.get() + HEADER_BYTES, data.get() + loadU32(data.get()));
}

CParamMap::const_iterator CParamMap::end() const
{
    if (!data)
        return const_iterator();
    const char* last = data.get() + loadU32(data.get());
    return const_iterator(last, last);
}

CParamMap::const_iterator CParamMap::find(std::string_view key) const
{
    const_iterator stop = end();
    for (const_iterator it = begin(); it != stop; ++it) {
        int order = it->first.compare(key);
        if (order == 0)
            return it;
        if (order > 0)
            break; // sorted: the key would have stood here
    }
    return stop;
}

std::string CParamMap::get(std::string_view key) const
{
    const_iterator it = find(key);
    return it == end() ? std::string() : std::string(it->second);
}

std::vector<CParamMap::value_type> CParamMap::entries() const
{
    std::vector<value_type> list;
    list.reserve(size() + 1);
    for (const auto& [key, value] : *this)
        list.push_back({ key, value });
    return list;
}

void CParamMap::set(std::string_view key, std::string_view value)
{
    std::vector<value_type> list = entries();
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const value_type& entry, std::string_view k) { return entry.first < k; });
    if (it != list.end() && it->first == key)
        it->second = value;
    else
        list.insert(it, { key, value });
    // The views may point into the current buffer (or the key/value may), so build before releasing it.
    build(list.data(), list.size());
}

bool CParamMap::insert(std::string_view key, std::string_view value)
{
    if (contains(key))
        return false;
    set(key, value);
    return true;
}

std::size_t CParamMap::erase(std::string_view key)
{
    std::vector<value_type> list = entries();
    auto it = std::find_if(list.begin(), list.end(), [&](const value_type& entry) { return entry.first == key; });
    if (it == list.end())
        return 0;
    list.erase(it);
    build(list.data(), list.size());
    return 1;
}

void CParamMap::assign(std::vector<value_type>& pairs)
{
    const auto byKey = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    // A tag has a handful of pairs: sorted in place, stably, without the buffer stable_sort takes
    // from the heap on every call. A long list (no script writes one) keeps the n log n sort.
    if (pairs.size() <= 16) {
        for (std::size_t i = 1; i < pairs.size(); ++i)
            std::rotate(std::upper_bound(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs[i], byKey),
                        pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
        std::stable_sort(pairs.begin(), pairs.end(), byKey);
    }
    // Each key once, in place: the parser assigns every tag's pairs, and a list of its own per tag
    // was an allocation per tag of the whole scenario.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (kept > 0 && pairs[kept - 1].first == pairs[i].first)
            pairs[kept - 1].second = pairs[i].second; // stable order: the later pair wins
        else
            pairs[kept++] = pairs[i];
    }
    pairs.resize(kept);
    build(pairs.data(), kept);
}

void CParamMap::build(const value_type* entries, std::size_t count)
{
    if (count == 0) {
        data.reset();
        return;
    }
    std::size_t used = HEADER_BYTES;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t keyLength = entries[i].first.size();
        const std::size_t valueLength = entries[i].second.size();
        used += varintBytes(keyLength) + varintBytes(valueLength) + keyLength + valueLength;
    }
    // The header's u32 fields bound one map to 4 GB; refuse rather than wrap the sizes.
    if (used > UINT32_MAX)
        throw std::length_error("script block parameters exceed 4 GB");
    // The header is written before anything may throw: releasing the buffer reads its size.
    CBuffer buffer = allocateBuffer(used);
    char* p = buffer.get();
    storeU32(p, static_cast<uint32_t>(used));
    p += HEADER_BYTES;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view key = entries[i].first;
        const std::string_view value = entries[i].second;
        p = storeVarint(p, key.size());
        p = storeVarint(p, value.size());
        p = storeText(p, key);
        p = storeText(p, value);
    }
    data.swap(buffer); // the old buffer, if any, goes with buffer: the entries may view it until now
}

bool CParamMap::operator==(const CParamMap& other) const
{
    if (!data || !other.data)
        return !data && !other.data;
    uint32_t used = loadU32(data.get());
    // The encoding is canonical (sorted, unique keys, minimal varints), so equal maps are equal bytes.
    return used == loadU32(other.data.get()) && std::memcmp(data.get(), other.data.get(), used) == 0;
}

} // namespace quorvel
