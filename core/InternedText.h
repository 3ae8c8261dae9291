// An immutable text shared by every holder of equal text: one pointer wide, copied by a reference
// count, compared by address. Script blocks name their tag and file with it: a loaded scenario holds
// hundreds of thousands of blocks but only a few dozen distinct tag names, and a std::string member
// alone would cost more than the script text the block came from.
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
    CInternedText(const CInternedText& other) noexcept;
    CInternedText(CInternedText&& other) noexcept : entry(other.entry) { other.entry = nullptr; }
    CInternedText& operator=(const CInternedText& other) noexcept;
    CInternedText& operator=(CInternedText&& other) noexcept;
    ~CInternedText()
    {
        if (entry) // most texts destroyed while a script parses were moved from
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
    struct CEntry {
        std::atomic<unsigned> uses { 1 };
        std::string text;
    };
    void release() noexcept;

    CEntry* entry = nullptr; // null for the empty text
};

std::ostream& operator<<(std::ostream& out, const CInternedText& text);

} // namespace quorvel
