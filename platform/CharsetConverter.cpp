#include "platform/CharsetConverter.h"

#include <bit>
#include <cerrno>
#include <iconv.h>

namespace quorvel {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16 text is kept in host order as UTF-16LE");

constexpr int ENCODING_COUNT = 5;

// glibc names. "CP932" rather than "SHIFT_JIS": only the former has the code page 932
// extensions (NEC special characters, IBM kanji) and its mapping of 0x5C and 0x7E.
const char* const ENCODING_NAMES[ENCODING_COUNT] = { "CP932", "EUC-JP", "UTF-8", "UTF-16LE", "ISO-2022-JP" };

const iconv_t NO_DESCRIPTOR = reinterpret_cast<iconv_t>(-1);

// Opening a descriptor loads gconv modules and costs far more than a short conversion,
// so each thread keeps the ones it has used until it ends.
class DescriptorCache {
public:
    ~DescriptorCache()
    {
        for (auto& row : descriptors_)
            for (iconv_t cd : row)
                if (cd != NO_DESCRIPTOR)
                    iconv_close(cd);
    }

    iconv_t get(TextEncoding from, TextEncoding to)
    {
        iconv_t& cd = descriptors_[static_cast<int>(from)][static_cast<int>(to)];
        if (cd == NO_DESCRIPTOR)
            cd = iconv_open(ENCODING_NAMES[static_cast<int>(to)], ENCODING_NAMES[static_cast<int>(from)]);
        else
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return cd;
    }

private:
    iconv_t descriptors_[ENCODING_COUNT][ENCODING_COUNT] = {
        { NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR },
        { NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR },
        { NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR },
        { NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR },
        { NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR, NO_DESCRIPTOR },
    };
};

thread_local DescriptorCache descriptorCache;

bool inRange(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// Bytes to step over when iconv refuses the sequence at p: the whole character when it is
// well formed (it merely has no form in the target), else the one byte that breaks it, so the
// text after a stray byte is still read from its next byte.
std::size_t rejectedLength(TextEncoding from, const unsigned char* p, std::size_t left)
{
    switch (from) {
    case TextEncoding::CP932:
        if (left >= 2 && (inRange(p[0], 0x81, 0x9F) || inRange(p[0], 0xE0, 0xFC))
            && (inRange(p[1], 0x40, 0x7E) || inRange(p[1], 0x80, 0xFC)))
            return 2;
        return 1;
    case TextEncoding::EUC_JP:
        if (left >= 2 && p[0] == 0x8E && inRange(p[1], 0xA1, 0xDF))
            return 2;
        if (left >= 3 && p[0] == 0x8F && inRange(p[1], 0xA1, 0xFE) && inRange(p[2], 0xA1, 0xFE))
            return 3;
        if (left >= 2 && inRange(p[0], 0xA1, 0xFE) && inRange(p[1], 0xA1, 0xFE))
            return 2;
        return 1;
    case TextEncoding::UTF_8: {
        std::size_t length = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 1;
        if (p[0] > 0xF4 || length > left)
            return 1;
        for (std::size_t i = 1; i < length; ++i)
            if (!inRange(p[i], 0x80, 0xBF))
                return 1;
        return length;
    }
    case TextEncoding::UTF_16LE:
        if (left < 2)
            return left;
        if (left >= 4 && inRange(p[1], 0xD8, 0xDB) && inRange(p[3], 0xDC, 0xDF))
            return 4;
        return 2;
    case TextEncoding::ISO_2022_JP:
        return 1;
    }
    return 1;
}

// Worst-case output bytes per input byte, so that most conversions need a single iconv call.
std::size_t growthFactor(TextEncoding to)
{
    switch (to) {
    case TextEncoding::UTF_8:
        return 3; // a one-byte half-width katakana becomes three bytes
    case TextEncoding::UTF_16LE:
    case TextEncoding::EUC_JP:
        return 2;
    case TextEncoding::CP932:
        return 1;
    case TextEncoding::ISO_2022_JP:
        return 4; // escape sequences around every change of character set
    }
    return 3;
}

template <class String>
bool convertInto(TextEncoding from, TextEncoding to, const void* data, std::size_t size, String& out)
{
    using Unit = typename String::value_type;
    iconv_t cd = descriptorCache.get(from, to);
    if (cd == NO_DESCRIPTOR)
        return true;

    const std::size_t start = out.size();
    std::size_t used = start; // units of out written so far
    out.resize(start + (size * growthFactor(to) + 15) / sizeof(Unit) + 1);

    char* in = static_cast<char*>(const_cast<void*>(data));
    std::size_t inLeft = size;
    // Runs iconv with the given input (none: return the target to its initial shift state),
    // growing out until it fits; false when iconv stopped on bad or cut-off input.
    auto run = [&](char** input, std::size_t* left) {
        for (;;) {
            char* outPtr = reinterpret_cast<char*>(out.data() + used);
            std::size_t outLeft = (out.size() - used) * sizeof(Unit);
            const std::size_t outBefore = outLeft;
            std::size_t result = iconv(cd, input, left, &outPtr, &outLeft);
            used += (outBefore - outLeft) / sizeof(Unit);
            if (result != static_cast<std::size_t>(-1))
                return true;
            if (errno != E2BIG)
                return false;
            out.resize(out.size() * 2 + 16);
        }
    };
    // A "?" is written in the target's initial state, so a stateful target such as ISO-2022-JP
    // first gets its escape back to ASCII.
    auto appendQuestionMark = [&] {
        run(nullptr, nullptr);
        const std::size_t units = to == TextEncoding::UTF_16LE ? 2 / sizeof(Unit) : 1;
        if (used + units > out.size())
            out.resize(out.size() * 2 + 4);
        out[used++] = Unit('?');
        if (units == 2)
            out[used++] = Unit(0); // UTF-16 into a byte string: the second byte of U+003F
    };

    while (inLeft > 0 && !run(&in, &inLeft)) {
        if (errno == EILSEQ) {
            std::size_t skip = rejectedLength(from, reinterpret_cast<const unsigned char*>(in), inLeft);
            in += skip;
            inLeft -= skip;
            appendQuestionMark();
        } else {
            // EINVAL: the text ends inside a character.
            appendQuestionMark();
            break;
        }
    }
    run(nullptr, nullptr);
    out.resize(used);
    return false;
}

} // namespace

bool convertEncoding(TextEncoding from, TextEncoding to, const void* data, std::size_t size, std::string& out)
{
    return convertInto(from, to, data, size, out);
}

bool convertEncoding(TextEncoding from, TextEncoding to, const void* data, std::size_t size, std::u16string& out)
{
    // A UTF-16 string holds whole code units only.
    if (to != TextEncoding::UTF_16LE)
        return true;
    return convertInto(from, to, data, size, out);
}

bool isValidUtf8(const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The trail bytes a lead byte takes, and the range its first trail byte must fall in.
        std::size_t trail = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (inRange(c, 0xC2, 0xDF))
            trail = 1;
        else if (inRange(c, 0xE0, 0xEF)) {
            trail = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80; // overlong
            hi = c == 0xED ? 0x9F : 0xBF; // surrogates
        } else if (inRange(c, 0xF0, 0xF4)) {
            trail = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF; // past U+10FFFF
        } else {
            return false;
        }
        if (size - i - 1 < trail || !inRange(p[i + 1], lo, hi))
            return false;
        for (std::size_t k = 2; k <= trail; ++k)
            if (!inRange(p[i + k], 0x80, 0xBF))
                return false;
        i += trail + 1;
    }
    return true;
}

} // namespace quorvel
