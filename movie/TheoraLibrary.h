// The Theora decoder library, loaded when the first Theora movie is read rather than with the
// program: most scenes play none, and the library with what it links (a drawing library and its
// own dependencies, five shared objects in all) would be loaded and resolved at every start.
#pragma once

#include <theora/theoradec.h>

namespace quorvel {

struct STheoraLibrary {
    decltype(&th_info_init) infoInit = nullptr;
    decltype(&th_info_clear) infoClear = nullptr;
    decltype(&th_comment_init) commentInit = nullptr;
    decltype(&th_comment_clear) commentClear = nullptr;
    decltype(&th_decode_headerin) decodeHeaderin = nullptr;
    decltype(&th_decode_alloc) decodeAlloc = nullptr;
    decltype(&th_setup_free) setupFree = nullptr;
    decltype(&th_decode_ctl) decodeCtl = nullptr;
    decltype(&th_decode_packetin) decodePacketin = nullptr;
    decltype(&th_decode_ycbcr_out) decodeYcbcrOut = nullptr;
    decltype(&th_decode_free) decodeFree = nullptr;
};

// The library's functions, loaded once (thread-safe); null when the library or one of them is
// missing, and then no Theora movie opens. A load that found no memory sets outOfMemory (where
// given) and is tried again at the next call, so that movies play once memory is free.
const STheoraLibrary* theoraLibrary(bool* outOfMemory = nullptr);

} // namespace quorvel
