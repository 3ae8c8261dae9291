#include "platform/GlContext.h"

#include "platform/LeakChecker.h"

#include <SDL.h>

#ifdef QUORVEL_LEAK_CHECKER
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

namespace quorvel {

namespace {

#ifdef QUORVEL_LEAK_CHECKER
// The sanitizer builds' leak check runs when the process ends, after SDL has unloaded the GL driver.
// The blocks the driver keeps for its whole life are reachable from its own data only while it is
// loaded: unloaded, they were reported as leaks of no module, which no entry of
// platform/LeakCheckSuppressions.cpp can name. So once a context is up, the driver modules loaded for
// it (the DRI driver, with the libraries it brought in, and the GLX and EGL vendor libraries) stay
// loaded to the end of the process. Only these builds: elsewhere nothing checks.
void keepGlDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* path = info->dlpi_name;
            if (path == nullptr || *path == '\0')
                return 0;
            const char* name = std::strrchr(path, '/');
            name = name ? name + 1 : path;
            const size_t length = std::strlen(name);
            const bool driver = (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                                || std::strncmp(name, "libGLX_mesa.so", 14) == 0
                                || std::strncmp(name, "libEGL_mesa.so", 14) == 0;
            if (driver)
                dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#endif

class CSdlGlContext : public IGlContext {
public:
    CSdlGlContext(SDL_Window* window, SDL_GLContext context_)
        : windowId(SDL_GetWindowID(window))
        , context(context_)
    {
    }

    ~CSdlGlContext() override
    {
        if (SDL_GL_GetCurrentContext() == context)
            SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context);
    }

    bool makeCurrent() override
    {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        return !window || SDL_GL_MakeCurrent(window, context) != 0;
    }

    bool isCurrent() override
    {
        return SDL_GetWindowFromID(windowId) != nullptr && SDL_GL_GetCurrentContext() == context;
    }

    void getDrawableSize(int& width, int& height) override
    {
        width = 0;
        height = 0;
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        if (!window || isMinimized())
            return;
        SDL_GL_GetDrawableSize(window, &width, &height);
    }

    bool isMinimized() override
    {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    }
    void restore() override
    {
        if (SDL_Window* window = SDL_GetWindowFromID(windowId))
            SDL_RestoreWindow(window);
    }
    bool setSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) != 0; }
    void swapBuffers() override
    {
        if (SDL_Window* window = SDL_GetWindowFromID(windowId))
            SDL_GL_SwapWindow(window);
    }

private:
    // The window is looked up by its number each time: the window layer may destroy it first.
    Uint32 windowId;
    SDL_GLContext context;
};

} // namespace

std::unique_ptr<IGlContext> createGlContext(void* nativeWindow, TGlContextFailure& failure)
{
    auto* window = static_cast<SDL_Window*>(nativeWindow);
    if (!window) {
        failure = { "SDL_GL_CreateContext(window)", 0, "no window" };
        return nullptr;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        failure = { "SDL_GL_CreateContext(window)", 0, "the window was made without GL support" };
        return nullptr;
    }
    // The attributes only steer the next context made; they are put back so that whatever else
    // makes a context in this process starts from SDL's defaults.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        failure = { "SDL_GL_CreateContext(window)", 0, SDL_GetError() };
        SDL_GL_ResetAttributes();
        return nullptr;
    }
    SDL_GL_ResetAttributes();
#ifdef QUORVEL_LEAK_CHECKER
    keepGlDriverLoaded();
#endif
    auto result = std::make_unique<CSdlGlContext>(window, context);
    if (result->makeCurrent()) {
        failure = { "SDL_GL_MakeCurrent(window,context)", 0xFFFFFFFFu, SDL_GetError() };
        return nullptr;
    }
    return result;
}

} // namespace quorvel
