// A linked GL program of the shared vertex shader and one pixel shader, both translated from HLSL.
// Made, used and destroyed on the window thread only (the thread whose GL context is current).
#pragma once

#include "render/gl/HlslTranslator.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class CGlShaderProgram {
public:
    // Compiles and links both stages; null with the GL info log in message on failure.
    static std::unique_ptr<CGlShaderProgram> link(const THlslTranslation& vertex, const THlslTranslation& pixel,
                                                  std::string& message);
    // Compiles two GLSL stages and links them into a GL program: its name, or 0 with the driver's log
    // in message. The shader objects are gone either way. For programs of the renderer's own texts too.
    static unsigned linkStages(const std::string& vertexText, const std::string& fragmentText, std::string& message);
    ~CGlShaderProgram();
    CGlShaderProgram(const CGlShaderProgram&) = delete;
    CGlShaderProgram& operator=(const CGlShaderProgram&) = delete;

    void use() const;
    // Uploads bytes into the flattened array of constant buffer b<bufferRegister> of the current program
    // (call after use()); a partial last vec4 is zero-padded, bytes beyond the buffer are ignored, and a
    // buffer the shader does not read is a no-op.
    void setConstants(int bufferRegister, const void* data, size_t bytes) const;
    // The t# units the shader reads, ascending, each once.
    const std::vector<int>& getTextureRegisters() const { return textureRegisters; }
    unsigned getProgram() const { return program; }

private:
    struct TUniformBuffer {
        int reg;
        int vec4Count;
        int location;
    };
    CGlShaderProgram() = default;

    unsigned program = 0;
    std::vector<TUniformBuffer> buffers;
    std::vector<int> textureRegisters;
};

} // namespace quorvel
