#include "render/gl/GlEntryPoints.h"

#include "platform/SystemLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace quorvel {

namespace {

// The first call of a function whose pointer is still the stand-in: loads the library, which puts
// epoxy's pointer in its place, and calls that. A call before the renderer's own load can only be
// a test's; without the library there is nothing it could draw with.
template <auto* pointer, typename Function = std::remove_pointer_t<decltype(pointer)>>
struct SFirstCall;

template <auto* pointer, typename Result, typename... Arguments>
struct SFirstCall<pointer, Result (*)(Arguments...)> {
    static Result call(Arguments... arguments)
    {
        if (!loadGlEntryPoints()) {
            std::fprintf(stderr, "quorvel: a GL function was called without libepoxy\n");
            std::abort();
        }
        return (*pointer)(arguments...);
    }
};

int (*epoxyGlVersionFunction)() = nullptr;
bool (*epoxyIsDesktopGlFunction)() = nullptr;

bool loadEpoxy()
{
    void* library = openSystemLibrary("libepoxy.so.0");
    if (!library)
        return false;
    // epoxy's pointers are variables of the library: each is read where it stands. libepoxy itself
    // points each at its resolver until the function's first call, so reading it costs no lookup.
    CSystemSymbols symbols(library);
#define QUORVEL_GL_FIND(name)                \
    decltype(name)* name##Found = nullptr; \
    symbols.find(name##Found, #name);
    QUORVEL_GL_FUNCTIONS(QUORVEL_GL_FIND)
#undef QUORVEL_GL_FIND
    symbols.find(epoxyGlVersionFunction, "epoxy_gl_version");
    symbols.find(epoxyIsDesktopGlFunction, "epoxy_is_desktop_gl");
    bool complete = symbols.foundAll();
#define QUORVEL_GL_CHECK(name) complete = complete && *name##Found;
    QUORVEL_GL_FUNCTIONS(QUORVEL_GL_CHECK)
#undef QUORVEL_GL_CHECK
    if (!complete)
        return false;
#define QUORVEL_GL_TAKE(name) name = *name##Found;
    QUORVEL_GL_FUNCTIONS(QUORVEL_GL_TAKE)
#undef QUORVEL_GL_TAKE
    return true;
}

} // namespace

#define QUORVEL_GL_DEFINE(name) decltype(::name) name = &SFirstCall<&name>::call;
QUORVEL_GL_FUNCTIONS(QUORVEL_GL_DEFINE)
#undef QUORVEL_GL_DEFINE

bool loadGlEntryPoints()
{
    static const bool loaded = loadEpoxy();
    return loaded;
}

bool epoxyIsDesktopGl()
{
    return loadGlEntryPoints() && epoxyIsDesktopGlFunction();
}

int epoxyGlVersion()
{
    return loadGlEntryPoints() ? epoxyGlVersionFunction() : 0;
}

} // namespace quorvel
