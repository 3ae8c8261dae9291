// An immutable text shared by every holder of equal text: one pointer wide, copied by a reference
// count, compared by address. Script blocks name their tag and file with it: a loaded scenario holds
// hundreds of thousands of blocks but only a few dozen distinct tag names, and a std::string member
// alone would cost more than the script text the block came from.
//
// A text held many times at once (a tag name a script writes over and over) becomes permanent: kept
// for the process's life and no longer counted, so that copying it is a plain pointer copy rather
// than a locked add on a count every thread shares. Only so many texts become permanent, so that a
// script of endless distinct names cannot grow the table without end; the rest stay counted.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quorvel {

class CInternedText {
public:
    CInternedText() = default;
    CInternedText(const char* text) : CInternedText(std::string_view(text)) { }
    CInternedText(const std::string& text) : CInternedText(std::string_view(text)) { }
    CInternedText(std::string_view text);
    CInternedText(const CInternedText& other) noexcept : entry(other.entry)
    {
        if (counted())
            addUse();
    }
    CInternedText(CInternedText&& other) noexcept : entry(other.entry) { other.entry = nullptr; }
    CInternedText& operator=(const CInternedText& other) noexcept;
    CInternedText& operator=(CInternedText&& other) noexcept;
    ~CInternedText()
    {
        if (counted()) // most texts destroyed while a script parses were moved from, or are permanent
            release();
    }

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    const char* c_str() const { return str().c_str(); }
    std::size_t size() const { return str().size(); }
    bool empty() const { return entry == nullptr; }
    char operator[](std::size_t i) const { return str()[i]; }

    // Equal texts share one entry, so comparing two interned texts compares addresses.
    friend bool operator==(const CInternedText& a, const CInternedText& b) { return a.entry == b.entry; }
    friend bool operator==(const CInternedText& a, const char* b) { return a.str() == b; }
    friend bool operator==(const CInternedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const CInternedText& a, std::string_view b) { return a.str() == b; }
    // Byte order of the texts, for ordered containers.
    friend std::strong_ordering operator<=>(const CInternedText& a, const CInternedText& b)
    {
        return a.str().compare(b.str()) <=> 0;
    }

private:
    // Set in uses once the entry is permanent; the count below it no longer matters.
    static constexpr unsigned PERMANENT = 1u << 31;
    struct CEntry {
        std::atomic<unsigned> uses { 1 };
        std::string text;
    };
    bool counted() const noexcept
    {
        return entry && !(entry->uses.load(std::memory_order_relaxed) & PERMANENT);
    }
    void addUse() noexcept;
    void release() noexcept;

    CEntry* entry = nullptr; // null for the empty text
};

std::ostream& operator<<(std::ostream& out, const CInternedText& text);

} // namespace quorvel
