#include "core/InternedText.h"

#include <mutex>
#include <ostream>
#include <unordered_map>
#include <utility>

namespace quorvel {

namespace {

// Holders at once that make an entry permanent: a tag name of a script that is being parsed.
constexpr unsigned PERMANENT_AT = 32;
// At most this many permanent entries, of at most this much text: far more than any script's tag
// names, and a bound on what stays for good.
constexpr std::size_t PERMANENT_ENTRIES = 4096;
constexpr std::size_t PERMANENT_BYTES = std::size_t(256) << 10;

struct CTable {
    std::mutex mutex;
    // Keys view the entries' own texts.
    std::unordered_map<std::string_view, void*> entries;
    std::size_t permanentEntries = 0;
    std::size_t permanentBytes = 0;

    // With the mutex held, for an entry whose uses just reached PERMANENT_AT: true when it may stay
    // for good, and is counted among those that do.
    bool roomForPermanent(std::size_t bytes)
    {
        if (permanentEntries == PERMANENT_ENTRIES || bytes > PERMANENT_BYTES - permanentBytes)
            return false;
        ++permanentEntries;
        permanentBytes += bytes;
        return true;
    }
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
        if (counted() && entry->uses.fetch_add(1, std::memory_order_relaxed) + 1 == PERMANENT_AT
            && shared.roomForPermanent(entry->text.size()))
            entry->uses.fetch_or(PERMANENT, std::memory_order_relaxed);
        return;
    }
    entry = new CEntry;
    entry->text.assign(text);
    shared.entries.emplace(entry->text, entry);
}

void CInternedText::addUse() noexcept
{
    // This holder's use keeps the entry alive while the table makes it permanent.
    if (entry->uses.fetch_add(1, std::memory_order_relaxed) + 1 == PERMANENT_AT) {
        CTable& shared = table();
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Another holder may have reached the mark before this one, and made it permanent already.
        if (counted() && shared.roomForPermanent(entry->text.size()))
            entry->uses.fetch_or(PERMANENT, std::memory_order_relaxed);
    }
}

CInternedText& CInternedText::operator=(const CInternedText& other) noexcept
{
    if (entry != other.entry) {
        CInternedText copy(other);
        std::swap(entry, copy.entry);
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
    while (uses > 1 && !(uses & PERMANENT)) {
        if (old->uses.compare_exchange_weak(uses, uses - 1, std::memory_order_acq_rel))
            return;
    }
    if (uses & PERMANENT)
        return;
    CTable& shared = table();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Lookups add uses, and entries become permanent, under this lock: what is seen here is final.
    if (old->uses.load(std::memory_order_relaxed) & PERMANENT)
        return;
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
