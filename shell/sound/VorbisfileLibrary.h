// The Ogg Vorbis file library, loaded when the first Vorbis sound opens rather than with the
// program: a game's first screen seldom plays one, and every library linked to the program is
// loaded and resolved at each start.
#pragma once

// The library's ready-made stdio callbacks are not used, and would be unused statics here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace quorvel {

struct SVorbisfileLibrary {
    decltype(&ov_open_callbacks) openCallbacks = nullptr;
    decltype(&ov_clear) clear = nullptr;
    decltype(&ov_info) info = nullptr;
    decltype(&ov_streams) streams = nullptr;
    decltype(&ov_pcm_total) pcmTotal = nullptr;
    decltype(&ov_read) read = nullptr;
};

// The library's functions, loaded once (thread-safe); null when the library or one of them is
// missing, and then no Vorbis sound opens. A load that found no memory is tried again by the next call.
const SVorbisfileLibrary* vorbisfileLibrary();

} // namespace quorvel
