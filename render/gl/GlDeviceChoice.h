// Whether a GL context is the hardware device the GPU renderer is for. A software rasterizer draws
// the engine's scenes several times slower than the CPU renderer and loads a compiler into the
// process first, so it counts as no device at all, unless the user asked for software GL.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Mesa's software rasterizers, by the GL_RENDERER text they report ("llvmpipe (LLVM 15.0.6, 256
// bits)", "softpipe", "Software Rasterizer" of swrast; also under a layered driver such as zink).
bool isSoftwareRasterizer(std::string_view glRenderer);

// LIBGL_ALWAYS_SOFTWARE as Mesa reads it: "1", "true", "y" or "yes" in any case ask for software GL,
// anything else (or nothing) does not. Null when the variable is not set.
bool softwareGlRequested(const char* libglAlwaysSoftware);

// Why the GPU renderer declines the context whose GL_RENDERER is glRenderer (for the log); empty
// when it takes it.
std::string declineGlContext(std::string_view glRenderer, const char* libglAlwaysSoftware);

} // namespace quorvel
