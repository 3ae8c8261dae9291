#include "core/InternedText.h"

#include <mutex>
#include <ostream>
#include <unordered_map>

namespace quorvel {

namespace {

struct CTable {
    std::mutex mutex;
    // Keys view the entries' own texts.
    std::unordered_map<std::string_view, void*> entries;
};

// Never destroyed: blocks held by other static objects may release their texts after main returns.
CTable& table()
{
    static CTable* instance = new CTable;
    return *instance;
}

} // namespace

CInternedText::CInternedText(std::string_view text)
{
    if (text.empty())
        return;
    CTable& shared = table();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto found = shared.entries.find(text);
    if (found != shared.entries.end()) {
        entry = static_cast<CEntry*>(found->second);
        // Under the lock, so a holder releasing the last use cannot delete it meanwhile.
        entry->uses.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    entry = new CEntry;
    entry->text.assign(text);
    shared.entries.emplace(entry->text, entry);
}

CInternedText::CInternedText(const CInternedText& other) noexcept : entry(other.entry)
{
    if (entry)
        entry->uses.fetch_add(1, std::memory_order_relaxed);
}

CInternedText& CInternedText::operator=(const CInternedText& other) noexcept
{
    if (entry != other.entry) {
        if (other.entry)
            other.entry->uses.fetch_add(1, std::memory_order_relaxed);
        release();
        entry = other.entry;
    }
    return *this;
}

CInternedText& CInternedText::operator=(CInternedText&& other) noexcept
{
    if (this != &other) {
        release();
        entry = other.entry;
        other.entry = nullptr;
    }
    return *this;
}

void CInternedText::release() noexcept
{
    if (!entry)
        return;
    CEntry* old = entry;
    entry = nullptr;
    // Most releases leave other users; only the last one takes the lock to remove the entry.
    unsigned uses = old->uses.load(std::memory_order_relaxed);
    while (uses > 1) {
        if (old->uses.compare_exchange_weak(uses, uses - 1, std::memory_order_acq_rel))
            return;
    }
    CTable& shared = table();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Lookups add uses under this lock, so the count seen here is final.
    if (old->uses.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        shared.entries.erase(old->text);
        delete old;
    }
}

const std::string& CInternedText::str() const
{
    static const std::string empty;
    return entry ? entry->text : empty;
}

std::ostream& operator<<(std::ostream& out, const CInternedText& text) { return out << text.str(); }

} // namespace quorvel
