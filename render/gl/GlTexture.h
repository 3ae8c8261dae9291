// Texture storage shared by the GL renderer's surfaces, back buffer and scaler tables.
#pragma once

namespace quorvel {

// Empties the GL error queue, so that the next glGetError speaks of the calls after this one.
void clearGlErrors();

// A 2D texture of one level (pixels may be null), left bound to GL_TEXTURE_2D. 0 when the driver
// refuses its storage: error then holds the GL error and no texture is left behind.
unsigned createTexture2D(int internalFormat, int width, int height, unsigned format, unsigned type,
                         const void* pixels, unsigned& error);

} // namespace quorvel
