#include "core/CompactText.h"

#include "core/InternedText.h"

#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

struct CNumbered {
    // Its characters stay where they are while the entry holds them, wherever the vector moves it.
    CInternedText text;
    uint32_t uses = 0;
};

struct CNumberTable {
    std::mutex mutex;
    // Entry n - 1 holds the text of number n. An entry no longer used waits in unused for its number
    // to be handed out again; unused has room for every number, so giving one back never allocates.
    std::vector<CNumbered> entries;
    std::vector<uint32_t> unused;
    // Keys view the entries' texts.
    std::unordered_map<std::string_view, uint32_t> numbers;
};

// Never destroyed: blocks held by other static objects may release their texts after main returns.
CNumberTable& numberTable()
{
    static CNumberTable* instance = new CNumberTable;
    return *instance;
}

} // namespace

CCompactText::CCompactText(std::string_view text)
{
    if (text.empty())
        return;
    CNumberTable& shared = numberTable();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto found = shared.numbers.find(text);
    if (found != shared.numbers.end()) {
        number = found->second;
    } else {
        CInternedText interned(text);
        const bool fresh = shared.unused.empty();
        const uint32_t given = fresh ? static_cast<uint32_t>(shared.entries.size() + 1) : shared.unused.back();
        if (fresh) {
            shared.unused.reserve(given);
            shared.entries.emplace_back();
        }
        try {
            shared.numbers.emplace(interned.str(), given);
        } catch (...) {
            if (fresh)
                shared.entries.pop_back();
            throw;
        }
        if (!fresh)
            shared.unused.pop_back();
        shared.entries[given - 1].text = std::move(interned);
        number = given;
    }
    ++shared.entries[number - 1].uses;
}

CCompactText::CCompactText(const CCompactText& other) noexcept : number(other.number)
{
    if (number) {
        CNumberTable& shared = numberTable();
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.entries[number - 1].uses;
    }
}

CCompactText& CCompactText::operator=(const CCompactText& other) noexcept
{
    if (number != other.number) {
        CCompactText copy(other);
        std::swap(number, copy.number);
    }
    return *this;
}

CCompactText& CCompactText::operator=(CCompactText&& other) noexcept
{
    if (this != &other) {
        release();
        number = std::exchange(other.number, 0);
    }
    return *this;
}

void CCompactText::release() noexcept
{
    if (!number)
        return;
    CNumberTable& shared = numberTable();
    std::lock_guard<std::mutex> lock(shared.mutex);
    CNumbered& entry = shared.entries[number - 1];
    if (--entry.uses == 0) {
        shared.numbers.erase(entry.text.str());
        entry.text = CInternedText();
        shared.unused.push_back(number);
    }
    number = 0;
}

const std::string& CCompactText::str() const
{
    static const std::string empty;
    if (!number)
        return empty;
    CNumberTable& shared = numberTable();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The characters belong to the interned text, which stays put while this holder keeps its number.
    return shared.entries[number - 1].text.str();
}

} // namespace quorvel
