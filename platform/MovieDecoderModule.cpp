#include "platform/MovieDecoder.h"

#include "platform/AddressSpaceRoom.h"
#include "platform/NativeModule.h"
#include "platform/SystemPaths.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace quorvel {

namespace {

constexpr const char* MODULE_NAME = "quorvelvideo";

// The factory of the module; null when the module cannot serve, outOfMemory set when it found no
// room to load. Its handle is never closed: the decoders it makes run its code until they are
// destroyed, and the media libraries it pulls in do not all unload cleanly.
MovieDecoderFactory loadFactory(bool& outOfMemory)
{
    dlerror(); // an older failure of another module must not be taken for this one's
    void* module = openNativeModule(MODULE_NAME);
    std::string reason;
    MovieDecoderFactory factory = nullptr;
    outOfMemory = !module && !addressSpaceHasRoomForLibrary();
    if (outOfMemory)
        return nullptr; // told by each movie, and loaded again by the next
    if (!module) {
        const char* loader = dlerror();
        reason = loader ? loader : "no such file beside the program (" + programFolder() + ")";
    } else {
        factory = reinterpret_cast<MovieDecoderFactory>(findNativeSymbol(module, MOVIE_DECODER_FACTORY));
        if (!factory) {
            reason = std::string("it has no ") + MOVIE_DECODER_FACTORY;
        } else if (!std::unique_ptr<IMovieDecoder>(factory(MOVIE_DECODER_INTERFACE_VERSION))) {
            factory = nullptr;
            // A module left from another build of the program, or one whose first decoder found no memory.
            outOfMemory = !addressSpaceHasRoomForLibrary();
            if (outOfMemory)
                return nullptr;
            reason = "it was built for another version of the program";
        }
    }
    if (!factory) {
        std::fprintf(stderr, "quorvel: the full-window video module lib%s.so cannot be used, so full-window videos do not "
                             "play: %s\n", MODULE_NAME, reason.c_str());
        std::fflush(stderr);
    }
    return factory;
}

} // namespace

std::unique_ptr<IMovieDecoder> createMovieDecoder(bool* outOfMemory)
{
    static std::mutex lock;
    static MovieDecoderFactory loaded = nullptr;
    static bool settled = false; // loaded, or told why it cannot be
    bool noMemory = false;
    MovieDecoderFactory factory;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!settled) {
            loaded = loadFactory(noMemory);
            settled = !noMemory;
        }
        factory = loaded;
    }
    if (outOfMemory)
        *outOfMemory = noMemory;
    return std::unique_ptr<IMovieDecoder>(factory ? factory(MOVIE_DECODER_INTERFACE_VERSION) : nullptr);
}

} // namespace quorvel
