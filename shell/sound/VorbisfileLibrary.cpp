/*
 * Looks up the libvorbisfile functions by name at run time, so callers reach them through a table
 * of pointers.
 */
#include "shell/sound/VorbisfileLibrary.h"

#include "platform/SystemLibrary.h"

namespace quorvel {

namespace {

const SVorbisfileLibrary* load(bool* outOfMemory)
{
    return loadSystemFunctions<SVorbisfileLibrary>(
        "libvorbisfile.so.3", [](CSystemSymbols& symbols, SVorbisfileLibrary& functions) {
            // The compiler cannot check these strings: each must name the function its field takes
            // its type from.
            symbols.find(functions.openCallbacks, "ov_open_callbacks");
            symbols.find(functions.clear, "ov_clear");
            symbols.find(functions.info, "ov_info");
            symbols.find(functions.streams, "ov_streams");
            symbols.find(functions.pcmTotal, "ov_pcm_total");
            symbols.find(functions.read, "ov_read");
        },
        outOfMemory);
}

} // namespace

const SVorbisfileLibrary* vorbisfileLibrary()
{
    // A function-local static is constructed once, even when threads race here.
    static CLoadedSystemFunctions<SVorbisfileLibrary> library(load);
    return library.get();
}

} // namespace quorvel
