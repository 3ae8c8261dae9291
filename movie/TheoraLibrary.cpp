/*
 * Fills a table of libtheoradec entry points by symbol name at run time, so the movie player calls
 * the decoder through pointers instead of linking to it.
 */
#include "movie/TheoraLibrary.h"

#include "platform/SystemLibrary.h"

namespace quorvel {

namespace {

const STheoraLibrary* load(bool* outOfMemory)
{
    return loadSystemFunctions<STheoraLibrary>(
        "libtheoradec.so.1", [](CSystemSymbols& symbols, STheoraLibrary& functions) {
            // The field's type comes from the header, but nothing ties it to the string: a
            // mismatched pair still compiles and calls the wrong function.
            symbols.find(functions.infoInit, "th_info_init");
            symbols.find(functions.infoClear, "th_info_clear");
            symbols.find(functions.commentInit, "th_comment_init");
            symbols.find(functions.commentClear, "th_comment_clear");
            symbols.find(functions.decodeHeaderin, "th_decode_headerin");
            symbols.find(functions.decodeAlloc, "th_decode_alloc");
            symbols.find(functions.setupFree, "th_setup_free");
            symbols.find(functions.decodeCtl, "th_decode_ctl");
            symbols.find(functions.decodePacketin, "th_decode_packetin");
            symbols.find(functions.decodeYcbcrOut, "th_decode_ycbcr_out");
            symbols.find(functions.decodeFree, "th_decode_free");
        },
        outOfMemory);
}

} // namespace

const STheoraLibrary* theoraLibrary(bool* outOfMemory)
{
    // Constructed on the first call, while other threads' first calls wait; get runs every time,
    // so a failed load can be retried.
    static CLoadedSystemFunctions<STheoraLibrary> library(load);
    return library.get(outOfMemory);
}

} // namespace quorvel
