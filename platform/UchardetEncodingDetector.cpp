#include "platform/EncodingDetector.h"

#include <uchardet.h>

#include <memory>
#include <string>
#include <type_traits>

namespace quorvel {

namespace {

// For samples too short for the detector's statistics: well-formed UTF-8 stays UTF-8, an escape
// into JIS X 0208 is ISO-2022-JP, and a lead byte that EUC-JP never uses (0x81 to 0xA0) tells
// Shift_JIS from EUC-JP.
TextEncoding guessJapanese(const unsigned char* bytes, std::size_t size)
{
    if (isValidUtf8(bytes, size))
        return TextEncoding::UTF_8;
    for (std::size_t i = 0; i + 2 < size; ++i)
        if (bytes[i] == 0x1B && bytes[i + 1] == '$' && (bytes[i + 2] == 'B' || bytes[i + 2] == '@'))
            return TextEncoding::ISO_2022_JP;
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] >= 0x81 && bytes[i] <= 0xA0 && bytes[i] != 0x8E)
            return TextEncoding::CP932;
    return TextEncoding::EUC_JP;
}

} // namespace

TextEncoding detectTextEncoding(const void* data, std::size_t size)
{
    // The detector decides on the beginning of the text; more costs time and changes little.
    constexpr std::size_t SAMPLE = 8192;
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector)
        return TextEncoding::UTF_8;
    uchardet_handle_data(detector.get(), static_cast<const char*>(data), size < SAMPLE ? size : SAMPLE);
    uchardet_data_end(detector.get());
    const std::string name = uchardet_get_charset(detector.get());
    if (name == "SHIFT_JIS" || name == "WINDOWS-31J" || name == "CP932")
        return TextEncoding::CP932;
    if (name == "EUC-JP")
        return TextEncoding::EUC_JP;
    if (name == "ISO-2022-JP")
        return TextEncoding::ISO_2022_JP;
    return guessJapanese(static_cast<const unsigned char*>(data), size < SAMPLE ? size : SAMPLE);
}

} // namespace quorvel
