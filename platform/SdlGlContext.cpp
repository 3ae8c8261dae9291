#include "platform/GlContext.h"

#include "platform/LeakChecker.h"

#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace quorvel {

namespace {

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

void keepGlDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* path = info->dlpi_name;
            if (path == nullptr || *path == '\0')
                return 0;
            // The DRI driver and what it brought in (gallium, LLVM, glapi), and the GL, GLX and EGL
            // vendor libraries.
            static const char* const drivers[] = { "mesa", "gallium", "_dri", "dri.so", "LLVM", "glapi", "EGL", "GLX",
                                                   "libGL" };
            for (const char* name : drivers) {
                if (std::strstr(path, name) != nullptr) {
                    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                    break;
                }
            }
            return 0;
        },
        nullptr);
}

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
    // Only where the leak check runs: elsewhere nothing looks at the driver's blocks at exit.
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
