#include "core/Ini.h"

#include "core/AsciiClass.h"
#include "core/Charset.h"

namespace quorvel {

CIni::CIni()
    : charset(currentCharset)
{
}

std::string CIni::trim(const std::string& text) const
{
    // Walk forward by characters so that the end is found on a character boundary: in text
    // that is not valid in the charset a lead byte may swallow a space, which must then stay.
    size_t begin = 0;
    while (begin < text.size() && isAsciiBlank(text[begin]))
        ++begin;
    size_t end = begin;
    for (size_t i = begin; i < text.size();) {
        const size_t length = charLengthAt(text.data() + i, text.size() - i, charset);
        const bool space = length == 1 && isAsciiBlank(text[i]);
        i += length;
        if (!space)
            end = i;
    }
    return text.substr(begin, end - begin);
}

void CIni::parse(const char* text)
{
    enum State { LINE_START, SECTION_NAME, KEY, VALUE, COMMENT };

    sections.clear();
    if (!text)
        return;

    State state = LINE_START;
    std::string sectionName;
    std::string key;
    std::string value;
    Section collected;

    auto commitPair = [&] {
        collected[trim(key)] = trim(value);
        key.clear();
        value.clear();
    };

    const char* p = text;
    // The character after a backslash is taken literally and whole: taking only its lead byte
    // would leave a trail byte equal to "]", "=" or a backslash to be read as syntax. A backslash
    // that ends the text ends it.
    auto takeEscaped = [&](std::string& target) {
        const size_t whole = *p ? charLengthAt(p, charset) : 0;
        target.append(p, whole);
        p += whole;
    };
    while (*p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (charLength(c, charset) > 1) {
            // Taken whole, so a trailing byte equal to "\", "=" or "]" is never syntax.
            const char* start = p;
            const char* stop = p + charLengthAt(p, charset);
            p = stop;
            switch (state) {
            case LINE_START:
                key.assign(start, stop);
                state = KEY;
                break;
            case SECTION_NAME:
                sectionName.append(start, stop);
                break;
            case KEY:
                key.append(start, stop);
                break;
            case VALUE:
                value.append(start, stop);
                break;
            case COMMENT:
                break;
            }
            continue;
        }
        ++p;
        switch (state) {
        case LINE_START:
            if (isAsciiBlank(c))
                break;
            if (c == '[') {
                sections[sectionName] = std::move(collected);
                collected.clear();
                sectionName.clear();
                state = SECTION_NAME;
            } else if (c == ';') {
                state = COMMENT;
            } else {
                // Even "=" or "\" is a plain key character here.
                key.assign(1, static_cast<char>(c));
                state = KEY;
            }
            break;
        case SECTION_NAME:
            if (c == ']') {
                state = LINE_START;
            } else if (c == '\r') {
            } else if (c == '\\') {
                takeEscaped(sectionName);
            } else {
                sectionName += static_cast<char>(c);
            }
            break;
        case KEY:
            if (c == '=') {
                state = VALUE;
            } else if (c == '\n') {
                // A line without "=" is a key with an empty value; carrying it into the next
                // line's key would swallow that line and any section header after it.
                commitPair();
                state = LINE_START;
            } else if (c == '\r') {
            } else if (c == '\\') {
                takeEscaped(key);
            } else {
                key += static_cast<char>(c);
            }
            break;
        case VALUE:
            if (c == '\n') {
                commitPair();
                state = LINE_START;
            } else if (c != '\r') {
                value += static_cast<char>(c);
            }
            break;
        case COMMENT:
            if (c == '\n')
                state = LINE_START;
            break;
        }
    }
    if (state == KEY || state == VALUE)
        commitPair();
    sections[sectionName] = std::move(collected);
}

std::string CIni::getValue(const char* section, const char* key) const
{
    auto s = sections.find(section ? section : "");
    if (s == sections.end())
        return std::string();
    auto k = s->second.find(key ? key : "");
    return k == s->second.end() ? std::string() : k->second;
}

std::string CIni::getWindowsValue(const char* key, std::string defaultValue) const
{
    auto s = sections.find("WINDOWS");
    if (s == sections.end())
        return defaultValue;
    auto k = s->second.find(key ? key : "");
    return k == s->second.end() ? defaultValue : k->second;
}

} // namespace quorvel
