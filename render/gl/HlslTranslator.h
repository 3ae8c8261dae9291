// Turns the engine's HLSL shader texts into GLSL 330 core: shaderc compiles the HLSL to SPIR-V, and
// SPIRV-Cross writes the GLSL. The result keeps what the HLSL side relies on:
// - each constant buffer b# keeps its HLSL byte layout as one flattened `uniform vec4 name[n]` array,
//   so a caller uploads the same bytes it would give the HLSL buffer; a buffer without a register takes
//   the lowest b# no other buffer names; buffers of other than float members are refused with a message;
// - each texture t# the shader reads (Sample or Load) becomes a combined sampler meant for texture unit #;
// - stage outputs of the vertex shader and stage inputs of a pixel shader are named after their
//   semantic, so any pixel shader links with the shared vertex shader whatever order it declares them in;
// - vertex inputs sit at attribute locations POSITION = 0, TEXCOORD0 = 1, TEXCOORD1 = 2;
// - the vertex shader negates gl_Position.y: normalised y = +1 (the top of the picture in the HLSL
//   convention) lands on framebuffer row 0, so every framebuffer holds its picture top-down, textures
//   are sampled top-down, and gl_FragCoord in a pixel shader equals HLSL's SV_POSITION (row 0 on top,
//   pixel centres at .5); presenting flips once;
// - in a pixel shader, a floating-point output that comes out NaN is written as 0, and saturate / clamp
//   of NaN gives the lower bound, as the HLSL platform's rules give, instead of GL's undefined result.
// Each text is translated in a child process (runIsolated), since the compiler's front end crashes on some
// texts: a crash, a hang or a garbled result comes back as a message. Translations are cached by a hash of
// (stage, source) for the life of the process; any thread may call.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quorvel {

enum class EShaderStage { Vertex, Pixel };

struct THlslTranslation {
    std::string glsl;    // GLSL 330 text; empty on failure
    std::string message; // the compiler's message on failure, empty on success
    // HLSL constant buffers keep their byte layout: each b# register becomes one flattened vec4 array uniform.
    struct TConstantBuffer {
        int reg;
        int vec4Count;
        std::string uniformName;
    };
    std::vector<TConstantBuffer> constantBuffers;
    // Texture registers t# the shader samples; each sampler uniform named in samplerUniforms is meant for
    // texture unit textureRegisters[i] (a texture sampled with two samplers appears twice).
    std::vector<int> textureRegisters;
    std::vector<std::string> samplerUniforms;
    bool ok() const { return message.empty() && !glsl.empty(); }
};

std::shared_ptr<const THlslTranslation> translateHlsl(const std::string& source, const std::string& sourceName,
                                                       EShaderStage stage);

// The same translation in the calling process, uncached: for the engine's own fixed texts only (the table
// written while building), where a child per text would cost far more than the compile. A text that crashes
// the compiler crashes the caller.
std::shared_ptr<const THlslTranslation> translateFixedHlsl(const std::string& source, const std::string& sourceName,
                                                            EShaderStage stage);

} // namespace quorvel
