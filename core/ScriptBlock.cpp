/*
 * Gives script blocks their storage, their two text forms and their archive form. Single blocks
 * made with new draw slots from one shared pool, created on first use, and delete hands them back
 * by the same size test. Writing and reading mirror each other: line, name, then a counted list of
 * key and value texts, so a change to the order on one side needs the same change on the other.
 */
#include "core/ScriptBlock.h"

#include "core/Charset.h"
#include "core/Serializer.h"
#include "platform/SlotPool.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// Set once, when the first block is made; read with no guard's check on every block after that.
std::atomic<CSlotPool*> madeBlockPool { nullptr };

// Never destroyed: blocks held by static objects may be deleted after main returns.
[[gnu::noinline, gnu::cold]] CSlotPool& makeBlockPool()
{
    // Threads that race here on the first block still get one pool, since a local static is
    // initialised once; each then stores the same pointer.
    static CSlotPool* pool = new CSlotPool(sizeof(CScriptBlock));
    madeBlockPool.store(pool, std::memory_order_release);
    return *pool;
}

CSlotPool& blockPool()
{
    // Acquire pairs with the release store, so a thread that sees the pointer also sees the
    // finished pool.
    CSlotPool* pool = madeBlockPool.load(std::memory_order_acquire);
    return pool ? *pool : makeBlockPool();
}

} // namespace

static_assert(alignof(CScriptBlock) <= alignof(void*), "the pool aligns its slots as pointers");
static_assert(sizeof(CScriptBlock) == 24, "a long scenario holds hundreds of thousands of blocks");

void* CScriptBlock::operator new(std::size_t size)
{
    // A derived class can ask for more than a slot holds, so larger sizes go to the global heap.
    return size <= sizeof(CScriptBlock) ? blockPool().allocate() : ::operator new(size);
}

void CScriptBlock::operator delete(void* block, std::size_t size) noexcept
{
    if (size <= sizeof(CScriptBlock))
        blockPool().release(block);
    else
        ::operator delete(block);
}

std::string CScriptBlock::toTagText() const
{
    std::string text = "[";
    text += name.str();
    for (const auto& [key, value] : params) {
        text += ' ';
        text += key;
        text += "=\"";
        text += value;
        text += '"';
    }
    text += ']';
    return text;
}

std::string CScriptBlock::toCommaText(int charset) const
{
    std::string text = name.str();
    for (const auto& [key, value] : params) {
        text += ',';
        text += key;
        text += ',';
        // Only values are escaped: name a with k set to "x,y" gives a,k,x\,y.
        text += replaceAll(value, ",", "\\,", charset);
    }
    return text;
}

namespace {

void writeText(CSerializer& serializer, std::string_view text)
{
    serializer.writeValue(static_cast<uint32_t>(text.size()));
    if (!text.empty())
        serializer.writeBytes(text.data(), static_cast<uint32_t>(text.size()));
}

} // namespace

void CScriptBlock::serialize(CSerializer& serializer) const
{
    serializer.write(static_cast<int32_t>(line), 2);
    serializer.write(name.str(), 3);
    // The tag must be noted before the count is written, as beginReadField later jumps to exactly
    // this offset.
    if (!serializer.isRaw())
        serializer.beginWriteField(4, false);
    serializer.writeValue(static_cast<uint32_t>(params.size()));
    for (const auto& [key, value] : params) {
        writeText(serializer, key);
        writeText(serializer, value);
    }
}

void CScriptBlock::deserialize(CSerializer& serializer)
{
    serializer.read(line, 2);
    std::string text = name.str();
    serializer.read(text, 3);
    name = text;
    // beginReadField returns true when the tag is missing; params then keep what they held.
    if (serializer.isRaw() || !serializer.beginReadField(4, false)) {
        params.clear();
        uint32_t count = 0;
        serializer.readValue(count);
        // Each pair takes at least its two lengths, so a corrupt count ends with the bytes.
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < count; ++i) {
            std::string key;
            std::string value;
            // A pair cut off midway is dropped whole, while the pairs before it are kept.
            if (!serializer.readString(key) || !serializer.readString(value))
                break;
            texts.push_back(std::move(key));
            texts.push_back(std::move(value));
        }
        // assign lets a later pair win; a repeated key keeps its first value, so hand them over reversed.
        std::vector<CParamMap::value_type> pairs;
        pairs.reserve(texts.size() / 2);
        // With texts k, 1, k, 2 the pairs become (k, 2), (k, 1), and k ends as 1.
        for (std::size_t i = texts.size(); i >= 2; i -= 2)
            pairs.emplace_back(texts[i - 2], texts[i - 1]);
        params.assign(pairs);
    }
    if (!serializer.isRaw()) {
        int32_t kind = 1;
        // serialize writes no tag 1, so its own records skip this step.
        if (!serializer.beginReadField(1, false) && serializer.readValue(kind) && kind == 0) {
            // The text must be copied out before the name is overwritten.
            params.set("data", name.str());
            name = "print";
        }
    }
}

bool CScriptBlock::operator==(const CScriptBlock& other) const
{
    return line == other.line && name == other.name && params == other.params;
}

} // namespace quorvel
