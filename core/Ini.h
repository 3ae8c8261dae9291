// Reader of INI-style configuration text (system.ini, tag.ini, font file headers).
#pragma once

#include <map>
#include <string>

namespace quorvel {

class CIni {
public:
    using Section = std::map<std::string, std::string>;

    CIni();
    virtual ~CIni() = default;

    // Replaces the sections with the contents of the NUL-terminated text; never fails.
    void parse(const char* text);

    // "" when the section or the key is absent.
    std::string getValue(const char* section, const char* key) const;
    // The key of the section "WINDOWS", or defaultValue when either is absent.
    std::string getWindowsValue(const char* key, std::string defaultValue) const;

    // Strips tab, line feed, carriage return and space at both ends; a multibyte
    // character is never trimmed, and its trailing bytes are never taken for spaces.
    std::string trim(const std::string& text) const;

    int charset;
    // Keys before the first header belong to the section "".
    std::map<std::string, Section> sections;
};

} // namespace quorvel
