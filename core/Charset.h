// The process character set and the lead-byte rule every multibyte-aware scanner follows.
#pragma once

namespace quorvel {

// Text encodings of the engine; any other value is scanned as a single-byte set.
enum CHARSET : int {
    CHARSET_SHIFT_JIS = 0,
    CHARSET_EUC_JP = 1,
    CHARSET_UTF_8 = 2,
};

// The process-wide character set; objects that handle text copy it when made.
extern int currentCharset;

// Bytes of the character that begins with lead byte b in the given character set.
// Callers must still stop at the terminating NUL: a character never runs past it.
inline int charLength(unsigned char b, int charset)
{
    switch (charset) {
    case CHARSET_SHIFT_JIS:
        // 0x81..0x9F and 0xE0..0xFC, folded into one unsigned range check.
        return static_cast<unsigned char>((b ^ 0x20) - 0xA1) < 60 ? 2 : 1;
    case CHARSET_EUC_JP:
        // 0x8F would start a three-byte JIS X 0212 character; the engine treats it as one byte.
        return (b >= 0xA1 && b <= 0xF4) || b == 0x8E ? 2 : 1;
    case CHARSET_UTF_8: {
        if (b < 0xC0)
            return 1; // ASCII, or a stray continuation byte standing alone
        int length = 1;
        for (unsigned char mask = 0x40; mask != 0 && (b & mask); mask >>= 1)
            ++length;
        return length; // 0xFF counts eight bytes, as the rule says
    }
    default:
        return 1;
    }
}

} // namespace quorvel
