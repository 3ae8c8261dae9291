/*
 * Runs the whole buffer through a fresh uchardet detector and looks its charset name up in a fixed
 * table; a failed step or an unlisted name gives an empty result.
 */
#include "platform/CharsetDetector.h"

#include <strings.h>
#include <uchardet/uchardet.h>

namespace quorvel {

std::optional<TextEncoding> detectTextEncoding(const void* data, std::size_t size)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return std::nullopt;
    std::optional<TextEncoding> found;
    if (uchardet_handle_data(detector, static_cast<const char*>(data), size) == 0) {
        // Ends the input so that the detector settles on a charset before its name is asked for.
        uchardet_data_end(detector);
        struct Name {
            const char* detected;
            TextEncoding encoding;
        };
        static const Name NAMES[] = {
            { "SHIFT_JIS", TextEncoding::CP932 },    { "WINDOWS-31J", TextEncoding::CP932 },
            { "CP932", TextEncoding::CP932 },        { "EUC-JP", TextEncoding::EUC_JP },
            { "ISO-2022-JP", TextEncoding::ISO_2022_JP }, { "UTF-8", TextEncoding::UTF_8 },
            { "ASCII", TextEncoding::UTF_8 },
        };
        // The detector owns this string, so it is matched before uchardet_delete; only the enum
        // value outlives it.
        const char* name = uchardet_get_charset(detector);
        for (const Name& entry : NAMES) {
            if (name && strcasecmp(name, entry.detected) == 0) {
                found = entry.encoding;
                break;
            }
        }
    }
    uchardet_delete(detector);
    return found;
}

} // namespace quorvel
