// A file's blocks, held by value in chunks that never move: a block's address stays valid for as
// long as the list holds it, through growth, swaps and moves. Blocks are added at the end only.
//
// A long scenario makes a million blocks. Each held on its own would cost a pointer in the list
// and a pool slot taken one at a time under a lock; here a chunk of 16 KiB takes hundreds at once.
// Chunks are whole runs of the slot pools' source, which takes the pages of a long script's text
// behind its parse before fresh ones: a fresh page is cleared by the kernel first, and clearing
// them was a third of such a script's load.
#pragma once

#include "core/ScriptBlock.h"
#include "platform/SlotPool.h"

#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

class CScriptBlockList {
public:
    // Blocks in one chunk: a run of the slot pools' source filled with them.
    static constexpr std::size_t BLOCKS_PER_CHUNK = CSlotPool::WHOLE_RUN_BYTES / sizeof(CScriptBlock);

    template <bool isConst>
    class CIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CScriptBlock;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<isConst, const CScriptBlock*, CScriptBlock*>;
        using reference = std::conditional_t<isConst, const CScriptBlock&, CScriptBlock&>;

        CIterator() = default;
        CIterator(CScriptBlock* const* chunk, CScriptBlock* const* lastChunk, CScriptBlock* at)
            : chunk(chunk), lastChunk(lastChunk), at(at)
        {
        }
        // A const_iterator from an iterator.
        template <bool otherConst, class = std::enable_if_t<isConst && !otherConst>>
        CIterator(const CIterator<otherConst>& other) : chunk(other.chunk), lastChunk(other.lastChunk), at(other.at)
        {
        }

        reference operator*() const { return *at; }
        pointer operator->() const { return at; }
        CIterator& operator++()
        {
            // The end of the last chunk stands for the list's end when that chunk is full.
            if (++at == *chunk + BLOCKS_PER_CHUNK && chunk != lastChunk)
                at = *++chunk;
            return *this;
        }
        CIterator operator++(int)
        {
            CIterator before = *this;
            ++*this;
            return before;
        }
        // Every position has an address of its own, the end included.
        bool operator==(const CIterator& other) const { return at == other.at; }

    private:
        template <bool>
        friend class CIterator;
        CScriptBlock* const* chunk = nullptr;
        CScriptBlock* const* lastChunk = nullptr;
        CScriptBlock* at = nullptr;
    };
    using iterator = CIterator<false>;
    using const_iterator = CIterator<true>;
    using value_type = CScriptBlock;
    using size_type = std::size_t;

    CScriptBlockList() = default;
    ~CScriptBlockList() { clear(); }
    CScriptBlockList(CScriptBlockList&& other) noexcept { swap(other); }
    CScriptBlockList& operator=(CScriptBlockList&& other) noexcept
    {
        CScriptBlockList taken(std::move(other));
        swap(taken);
        return *this;
    }
    // Blocks are kept by their addresses: a copy would be a second file, made on purpose.
    CScriptBlockList(const CScriptBlockList&) = delete;
    CScriptBlockList& operator=(const CScriptBlockList&) = delete;

    void swap(CScriptBlockList& other) noexcept
    {
        chunks.swap(other.chunks);
        std::swap(count, other.count);
        std::swap(next, other.next);
        std::swap(chunkEnd, other.chunkEnd);
    }

    // Throws std::bad_alloc when there is no memory; the list is then as it was.
    template <class... Args>
    CScriptBlock& emplace_back(Args&&... args)
    {
        if (next == chunkEnd)
            addChunk();
        CScriptBlock* block = ::new (static_cast<void*>(next)) CScriptBlock(std::forward<Args>(args)...);
        ++next;
        ++count;
        return *block;
    }
    // Destroys the blocks from index count on.
    void truncate(std::size_t count);
    void clear() { truncate(0); }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    CScriptBlock& operator[](std::size_t index) { return chunks[index / BLOCKS_PER_CHUNK][index % BLOCKS_PER_CHUNK]; }
    const CScriptBlock& operator[](std::size_t index) const
    {
        return chunks[index / BLOCKS_PER_CHUNK][index % BLOCKS_PER_CHUNK];
    }
    CScriptBlock& back() { return next[-1]; }
    const CScriptBlock& back() const { return next[-1]; }

    iterator begin() { return empty() ? end() : iterator(chunks.data(), lastChunk(), chunks.front()); }
    iterator end() { return iterator(lastChunk(), lastChunk(), next); }
    const_iterator begin() const
    {
        return empty() ? end() : const_iterator(chunks.data(), lastChunk(), chunks.front());
    }
    const_iterator end() const { return const_iterator(lastChunk(), lastChunk(), next); }

private:
    CScriptBlock* const* lastChunk() const { return chunks.empty() ? nullptr : &chunks.back(); }
    void addChunk();

    // Each chunk holds BLOCKS_PER_CHUNK blocks but the last, which holds the rest; no chunk is empty.
    std::vector<CScriptBlock*> chunks;
    std::size_t count = 0;
    // The last chunk's free slots run from next to chunkEnd.
    CScriptBlock* next = nullptr;
    CScriptBlock* chunkEnd = nullptr;
};

} // namespace quorvel
