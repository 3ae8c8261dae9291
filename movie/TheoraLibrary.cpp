#include "movie/TheoraLibrary.h"

#include "platform/SystemLibrary.h"

#include <type_traits>

namespace quorvel {

namespace {

STheoraLibrary* load()
{
    void* library = openSystemLibrary("libtheoradec.so.1");
    if (!library)
        return nullptr;
    static STheoraLibrary functions;
    bool complete = true;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(findSystemSymbol(library, name));
        complete = complete && function;
    };
    find(functions.infoInit, "th_info_init");
    find(functions.infoClear, "th_info_clear");
    find(functions.commentInit, "th_comment_init");
    find(functions.commentClear, "th_comment_clear");
    find(functions.decodeHeaderin, "th_decode_headerin");
    find(functions.decodeAlloc, "th_decode_alloc");
    find(functions.setupFree, "th_setup_free");
    find(functions.decodeCtl, "th_decode_ctl");
    find(functions.decodePacketin, "th_decode_packetin");
    find(functions.decodeYcbcrOut, "th_decode_ycbcr_out");
    find(functions.decodeFree, "th_decode_free");
    return complete ? &functions : nullptr;
}

} // namespace

const STheoraLibrary* theoraLibrary()
{
    static const STheoraLibrary* const loaded = load();
    return loaded;
}

} // namespace quorvel
