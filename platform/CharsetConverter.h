// Conversion between the text encodings the engine exchanges with the outside world.
// Kept free of OS headers; the iconv descriptors live in the source, one set per thread.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

enum class TextEncoding : int {
    CP932,    // Shift_JIS as the code page 932 tables have it (NEC and IBM extensions included)
    EUC_JP,
    UTF_8,
    UTF_16LE, // host order on every target we build for
    ISO_2022_JP, // "JIS": 7-bit with escape sequences; a stateful encoding
};

// Appends the text in data (size bytes, encoded as from) to out, encoded as to.
// A byte sequence that cannot be read, or a character that has no form in the target,
// becomes one "?" and conversion goes on with the next character; a sequence cut off at the
// end becomes one "?". Returns true on failure (the converter is not available); out is then
// unchanged.
bool convertEncoding(TextEncoding from, TextEncoding to, const void* data, std::size_t size, std::string& out);
bool convertEncoding(TextEncoding from, TextEncoding to, const void* data, std::size_t size, std::u16string& out);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF),
// which text in the legacy code page almost never is.
bool isValidUtf8(const void* data, std::size_t size);

} // namespace quorvel
