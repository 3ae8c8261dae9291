// The GL context service: an OpenGL 3.3 core context on a native window of the window layer, the
// GPU renderer's way to the screen. GL entry points are reached through the loader (epoxy) once
// the context is current; this service only makes, binds and swaps it.
#pragma once

#include <memory>
#include <string>

namespace quorvel {

class IGlContext {
public:
    virtual ~IGlContext() = default;

    // Binds the context to the calling thread. True on failure, also once the window is gone.
    virtual bool makeCurrent() = 0;
    // Whether the context is current on the calling thread and its window still exists: GL calls
    // are safe only then (a window destroyed first takes the context's binding with it).
    virtual bool isCurrent() = 0;
    // The size of the window's default framebuffer in pixels (0 x 0 while it has no client area).
    virtual void getDrawableSize(int& width, int& height) = 0;
    virtual bool isMinimized() = 0;
    virtual void restore() = 0;
    // 1 waits for the vertical blank at each swap, 0 does not. True when the driver refused; a
    // driver may also accept and not wait (headless), which only a clock can tell.
    virtual bool setSwapInterval(int interval) = 0;
    // Shows the default framebuffer.
    virtual void swapBuffers() = 0;
};

// Why createGlContext failed: the call that failed (a text of our own, shown to the player) and
// its result code.
struct TGlContextFailure {
    std::string call;
    unsigned code = 0;
    std::string detail; // the window layer's own message, for the log
};

// Whether the machine has a device that hardware GL drives (a DRM node, NVIDIA's or WSL's device).
// Without one every GL context is a software rasterizer.
bool graphicsDeviceAvailable();

// A new context on a native window (an SDL window made with GL support), current on the calling
// thread; null with failure filled in when none of version 3.3 core can be made.
std::unique_ptr<IGlContext> createGlContext(void* nativeWindow, TGlContextFailure& failure);

// Keeps the GL driver's modules loaded to the end of the process (dlopen with RTLD_NODELETE). The
// sanitizer builds' leak check runs after SDL has unloaded the driver, and the blocks the driver keeps
// for its whole life are reachable from its own data only while it is loaded: unloaded, they were
// reported as leaks of no module, which no suppression can name. Call it again after the driver may
// have loaded more of itself (a shader compiler, say).
void keepGlDriverLoaded();

} // namespace quorvel
