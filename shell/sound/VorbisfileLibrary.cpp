#include "shell/sound/VorbisfileLibrary.h"

#include "platform/SystemLibrary.h"

#include <type_traits>

namespace quorvel {

namespace {

SVorbisfileLibrary* load()
{
    void* library = openSystemLibrary("libvorbisfile.so.3");
    if (!library)
        return nullptr;
    static SVorbisfileLibrary functions;
    bool complete = true;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(findSystemSymbol(library, name));
        complete = complete && function;
    };
    find(functions.openCallbacks, "ov_open_callbacks");
    find(functions.clear, "ov_clear");
    find(functions.info, "ov_info");
    find(functions.streams, "ov_streams");
    find(functions.pcmTotal, "ov_pcm_total");
    find(functions.read, "ov_read");
    return complete ? &functions : nullptr;
}

} // namespace

const SVorbisfileLibrary* vorbisfileLibrary()
{
    static const SVorbisfileLibrary* const loaded = load();
    return loaded;
}

} // namespace quorvel
