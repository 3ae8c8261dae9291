#include "platform/EncodingDetector.h"

#include "platform/SystemLibrary.h"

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

// The detector library, loaded when a text is first detected rather than with the program: every
// library linked to the program is loaded and resolved at each start.
struct SUchardetLibrary {
    decltype(&uchardet_new) create = nullptr;
    decltype(&uchardet_delete) destroy = nullptr;
    decltype(&uchardet_handle_data) handleData = nullptr;
    decltype(&uchardet_data_end) dataEnd = nullptr;
    decltype(&uchardet_get_charset) getCharset = nullptr;
};

const SUchardetLibrary* loadUchardet(bool* outOfMemory)
{
    return loadSystemFunctions<SUchardetLibrary>(
        "libuchardet.so.0", [](CSystemSymbols& symbols, SUchardetLibrary& functions) {
            symbols.find(functions.create, "uchardet_new");
            symbols.find(functions.destroy, "uchardet_delete");
            symbols.find(functions.handleData, "uchardet_handle_data");
            symbols.find(functions.dataEnd, "uchardet_data_end");
            symbols.find(functions.getCharset, "uchardet_get_charset");
        },
        outOfMemory);
}

} // namespace

TextEncoding detectTextEncoding(const void* data, std::size_t size)
{
    // The detector decides on the beginning of the text; more costs time and changes little.
    constexpr std::size_t SAMPLE = 8192;
    // A detector that found no memory to load is loaded again for the next text.
    static CLoadedSystemFunctions<SUchardetLibrary> library(loadUchardet);
    const SUchardetLibrary* uchardet = library.get();
    if (!uchardet)
        return TextEncoding::UTF_8; // as when the detector cannot be made
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet->create(),
                                                                                     uchardet->destroy);
    if (!detector)
        return TextEncoding::UTF_8;
    uchardet->handleData(detector.get(), static_cast<const char*>(data), size < SAMPLE ? size : SAMPLE);
    uchardet->dataEnd(detector.get());
    const std::string name = uchardet->getCharset(detector.get());
    if (name == "SHIFT_JIS" || name == "WINDOWS-31J" || name == "CP932")
        return TextEncoding::CP932;
    if (name == "EUC-JP")
        return TextEncoding::EUC_JP;
    if (name == "ISO-2022-JP")
        return TextEncoding::ISO_2022_JP;
    return guessJapanese(static_cast<const unsigned char*>(data), size < SAMPLE ? size : SAMPLE);
}

} // namespace quorvel
