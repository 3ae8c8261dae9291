#include "platform/MovieDecoder.h"

#include "platform/NativeModule.h"
#include "platform/SystemPaths.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace quorvel {

namespace {

constexpr const char* MODULE_NAME = "quorvelvideo";

// The factory of the module, looked up once; null when the module cannot serve. Its handle is
// never closed: the decoders it makes run its code until they are destroyed, and the media
// libraries it pulls in do not all unload cleanly.
MovieDecoderFactory loadFactory()
{
    dlerror(); // an older failure of another module must not be taken for this one's
    void* module = openNativeModule(MODULE_NAME);
    std::string reason;
    MovieDecoderFactory factory = nullptr;
    if (!module) {
        const char* loader = dlerror();
        reason = loader ? loader : "no such file beside the program (" + programFolder() + ")";
    } else {
        factory = reinterpret_cast<MovieDecoderFactory>(findNativeSymbol(module, MOVIE_DECODER_FACTORY));
        if (!factory) {
            reason = std::string("it has no ") + MOVIE_DECODER_FACTORY;
        } else if (!std::unique_ptr<IMovieDecoder>(factory(MOVIE_DECODER_INTERFACE_VERSION))) {
            // A module left from another build of the program.
            reason = "it was built for another version of the program";
            factory = nullptr;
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

std::unique_ptr<IMovieDecoder> createMovieDecoder()
{
    static std::once_flag loaded;
    static MovieDecoderFactory factory = nullptr;
    std::call_once(loaded, [] { factory = loadFactory(); });
    return std::unique_ptr<IMovieDecoder>(factory ? factory(MOVIE_DECODER_INTERFACE_VERSION) : nullptr);
}

} // namespace quorvel
