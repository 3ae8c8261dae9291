#include "render/gl/GlTexture.h"

#include "render/gl/GlEntryPoints.h"

namespace quorvel {

void clearGlErrors()
{
    // A lost context can keep answering with errors; the bound stops the loop then.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) { }
}

unsigned createTexture2D(int internalFormat, int width, int height, unsigned format, unsigned type,
                         const void* pixels, unsigned& error)
{
    clearGlErrors();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, pixels);
    error = glGetError();
    if (error != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

} // namespace quorvel
