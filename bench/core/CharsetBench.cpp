// Multibyte scanning helpers and conversions over a few MB of generated Japanese text.
// The bare iconv loops are the yardstick for the converter: same bytes, a preallocated
// output buffer, no error handling beyond what the text needs (it has no bad bytes).
#include "core/Charset.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <cstdint>
#include <random>

namespace {

using namespace quorvel;

// 4 << 20 is 4,194,304 bytes. It is the least size of the Shift_JIS text; the other encodings are
// converted from that text and have their own sizes.
constexpr std::size_t TEXT_BYTES = 4 << 20;

// Scenario-like Shift_JIS: kana, level-1 kanji, punctuation, some ASCII, a line feed every
// sixty or so characters.
const std::string& sjisText()
{
    static const std::string text = [] {
        // The fixed seed and plain remainders, instead of a library distribution, give the same
        // text on every run and with every standard library, so timings can be compared.
        std::mt19937 random(12345);
        std::string out;
        // The last pass can overshoot by at most two bytes (a two-byte character and a line feed
        // added at TEXT_BYTES - 1), so this reserve prevents any reallocation.
        out.reserve(TEXT_BYTES + 16);
        int column = 0;
        while (out.size() < TEXT_BYTES) {
            unsigned pick = random() % 100;
            if (pick < 35) { // hiragana 82 9F..82 F1
                out += '\x82';
                out += static_cast<char>(0x9F + random() % 0x53);
            } else if (pick < 50) { // katakana 83 40..83 96 without 83 7F
                // 0x56 values give 0x40..0x95. Those from 0x7F up move one higher, so 0x7F becomes
                // 0x80 and 0x95 becomes 0x96, which skips the hole without a second draw.
                unsigned trail = 0x40 + random() % 0x56;
                out += '\x83';
                out += static_cast<char>(trail >= 0x7F ? trail + 1 : trail);
            } else if (pick < 85) { // level-1 kanji rows 89..97
                // 0xBC values cover every valid trail byte, 0x40..0xFC without 0x7F. They include
                // the ASCII letters and 0x5C, the backslash, so a Shift_JIS scan must pair lead
                // and trail bytes. No trail is below 0x40, so a line feed byte is always a real
                // line feed.
                unsigned trail = 0x40 + random() % 0xBC;
                out += static_cast<char>(0x89 + random() % 15);
                out += static_cast<char>(trail >= 0x7F ? trail + 1 : trail);
            } else if (pick < 92) { // 、 。
                out += '\x81';
                out += random() % 2 ? '\x41' : '\x42';
            } else {
                out += static_cast<char>('a' + random() % 26);
            }
            // Counts characters, not bytes, so a line takes between 60 and 120 bytes before its
            // line feed.
            if (++column == 60) {
                out += '\n';
                column = 0;
            }
        }
        return out;
    }();
    return text;
}

const std::string& textIn(int charset)
{
    // Both conversions run on the first call, whichever charset is asked for. Callers therefore
    // fetch their text before the timed loop. The statics live until the program ends, so the
    // returned references stay valid.
    static const std::string euc = convertCharset(sjisText(), CHARSET_SHIFT_JIS, CHARSET_EUC_JP);
    static const std::string utf8 = sjisToUtf8(sjisText());
    return charset == CHARSET_EUC_JP ? euc : charset == CHARSET_UTF_8 ? utf8 : sjisText();
}

const std::u16string& utf16Text()
{
    static const std::u16string text = sjisToUtf16(sjisText());
    return text;
}

void BM_CountChars(benchmark::State& state)
{
    const int charset = static_cast<int>(state.range(0));
    const std::string& text = textIn(charset);
    for (auto _ : state)
        benchmark::DoNotOptimize(countChars(text, charset));
    // Counts bytes of the encoding under test. Kana and kanji take three bytes in UTF-8 but two in
    // the others, so equal byte rates do not mean equal characters per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountChars)->Arg(CHARSET_SHIFT_JIS)->Arg(CHARSET_EUC_JP)->Arg(CHARSET_UTF_8);

void BM_FindChar(benchmark::State& state)
{
    const int charset = static_cast<int>(state.range(0));
    const std::string& text = textIn(charset);
    for (auto _ : state) // a byte the text lacks: the walk covers everything
        benchmark::DoNotOptimize(findChar(text.c_str(), '\x01', nullptr, charset));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindChar)->Arg(CHARSET_SHIFT_JIS)->Arg(CHARSET_EUC_JP)->Arg(CHARSET_UTF_8);

void BM_SplitLines(benchmark::State& state)
{
    const int charset = static_cast<int>(state.range(0));
    const std::string& text = textIn(charset);
    std::vector<std::string> lines;
    for (auto _ : state) {
        // Keeps the vector's capacity but destroys the strings of the previous pass, and that cost
        // is part of the timing.
        lines.clear();
        splitString(text.c_str(), lines, "\n", "\\", charset);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitLines)->Arg(CHARSET_SHIFT_JIS)->Arg(CHARSET_EUC_JP)->Arg(CHARSET_UTF_8);

void BM_ReplaceAll(benchmark::State& state)
{
    const std::string& text = sjisText();
    for (auto _ : state) // every line feed, plus the boundary walk over all text between hits
        benchmark::DoNotOptimize(replaceAll(text, "\n", "\r\n", CHARSET_SHIFT_JIS));
    // Counts the input only; the result is one byte longer for each line feed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceAll);

// ---- Conversions ----

enum Pair : int { SJIS_TO_UTF8, UTF8_TO_SJIS, SJIS_TO_UTF16, UTF16_TO_UTF8, EUC_TO_UTF8 };

// What one conversion needs: the iconv names of both encodings and a view of the source. The data
// belongs to the static texts, and the size is in bytes for UTF-16 too.
struct PairInfo {
    const char* from;
    const char* to;
    const void* data;
    std::size_t size;
};

PairInfo pairInfo(int pair)
{
    switch (pair) {
    case SJIS_TO_UTF8:
        return { "CP932", "UTF-8", sjisText().data(), sjisText().size() };
    case UTF8_TO_SJIS:
        return { "UTF-8", "CP932", textIn(CHARSET_UTF_8).data(), textIn(CHARSET_UTF_8).size() };
    case SJIS_TO_UTF16:
        return { "CP932", "UTF-16LE", sjisText().data(), sjisText().size() };
    case UTF16_TO_UTF8:
        // size() counts 16-bit units, so it is doubled to get bytes. The LE name fixes the byte
        // order, and the units are read as they lie in memory, which matches on a little-endian
        // machine.
        return { "UTF-16LE", "UTF-8", utf16Text().data(), utf16Text().size() * 2 };
    default:
        return { "EUC-JP", "UTF-8", textIn(CHARSET_EUC_JP).data(), textIn(CHARSET_EUC_JP).size() };
    }
}

void BM_Convert(benchmark::State& state)
{
    const int pair = static_cast<int>(state.range(0));
    const PairInfo info = pairInfo(pair);
    // The UTF-16 case does not use this view, because its converter is given the u16string itself;
    // info.size still supplies its byte count.
    std::string_view bytes(static_cast<const char*>(info.data), info.size);
    for (auto _ : state) {
        switch (pair) {
        case SJIS_TO_UTF8:
            // Each pass also pays for creating and destroying the result, unlike BM_BareIconv,
            // which reuses one buffer.
            benchmark::DoNotOptimize(sjisToUtf8(bytes));
            break;
        case UTF8_TO_SJIS:
            benchmark::DoNotOptimize(utf8ToSjis(bytes));
            break;
        case SJIS_TO_UTF16:
            benchmark::DoNotOptimize(sjisToUtf16(bytes));
            break;
        case UTF16_TO_UTF8:
            benchmark::DoNotOptimize(utf16ToUtf8(utf16Text()));
            break;
        default:
            benchmark::DoNotOptimize(convertCharset(bytes, CHARSET_EUC_JP, CHARSET_UTF_8));
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * info.size));
}

void BM_BareIconv(benchmark::State& state)
{
    const PairInfo info = pairInfo(static_cast<int>(state.range(0)));
    // iconv_open takes the target encoding first, then the source.
    iconv_t cd = iconv_open(info.to, info.from);
    // Three output bytes per input byte is enough for every pair: two bytes of Shift_JIS, EUC-JP
    // or UTF-16 become at most three of UTF-8, and one ASCII byte becomes two of UTF-16.
    std::string output(info.size * 3 + 16, '\0');
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so all four are set again on each
        // pass; otherwise the second pass would find no input left.
        char* in = static_cast<char*>(const_cast<void*>(info.data));
        std::size_t inLeft = info.size;
        char* out = output.data();
        std::size_t outLeft = output.size();
        // With null buffers the call only returns the descriptor to its initial state, so no pass
        // inherits anything from the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &out, &outLeft));
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * info.size));
}

// Shared by both benchmarks, so each converter result has a bare iconv result with the same
// argument to compare with.
void pairs(benchmark::internal::Benchmark* b)
{
    for (int pair : { SJIS_TO_UTF8, UTF8_TO_SJIS, SJIS_TO_UTF16, UTF16_TO_UTF8, EUC_TO_UTF8 })
        b->Arg(pair);
}
BENCHMARK(BM_Convert)->Apply(pairs);
BENCHMARK(BM_BareIconv)->Apply(pairs);

// Short texts, as paths and message lines are: the per-call cost of the converter.
void BM_ConvertShort(benchmark::State& state)
{
    // Copied once, outside the timing. At 120 bytes, roughly one generated line, the fixed cost of
    // a call weighs far more than in the 4 MB runs.
    const std::string line = sjisText().substr(0, 120);
    for (auto _ : state)
        benchmark::DoNotOptimize(sjisToUtf8(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ConvertShort);

} // namespace
