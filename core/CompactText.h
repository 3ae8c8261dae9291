// An interned text held by a 32-bit number, for a field that nearly every one of a great many
// objects leaves empty: a script block's file, which only blocks made by Lua code carry. Equal texts
// share one number; the number goes back to the table with the text's last holder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

class CCompactText {
public:
    CCompactText() = default;
    CCompactText(const char* text) : CCompactText(std::string_view(text)) { }
    CCompactText(const std::string& text) : CCompactText(std::string_view(text)) { }
    CCompactText(std::string_view text);
    CCompactText(const CCompactText& other) noexcept;
    CCompactText(CCompactText&& other) noexcept : number(other.number) { other.number = 0; }
    CCompactText& operator=(const CCompactText& other) noexcept;
    CCompactText& operator=(CCompactText&& other) noexcept;
    ~CCompactText()
    {
        if (number) // the empty text holds no entry: most holders never pay for the table's lock
            release();
    }

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    bool empty() const { return number == 0; }

    friend bool operator==(const CCompactText& a, const CCompactText& b) { return a.number == b.number; }
    friend bool operator==(const CCompactText& a, const char* b) { return a.str() == b; }
    friend bool operator==(const CCompactText& a, const std::string& b) { return a.str() == b; }

private:
    void release() noexcept;

    uint32_t number = 0; // 0 for the empty text
};

} // namespace quorvel
