// The translations of the layer vertex shader and of the 168 catalogue shaders, made while the program
// is built: their HLSL texts are fixed, so the renderer can start without running the HLSL front end,
// whose built-in tables cost more time and memory at start-up than the drawing itself. Shaders that
// scripts compile still go through translateHlsl. The table is written by tools/BuiltinShaderWriter.cpp
// with the same translator and catalogue code the program holds.
#pragma once

#include "render/gl/HlslTranslator.h"
#include "render/gl/ShaderCatalogue.h"

#include <memory>

namespace quorvel {

// The vertex shader's translation as translateHlsl (layerVertexShaderText(), "vs", Vertex) gives it.
std::shared_ptr<const THlslTranslation> builtinVertexShader();
// The translation of catalogue shader index, as translateHlsl (catalogueShaderText (index), "ps[index]",
// Pixel) gives it, a failure with its message included; null outside 0 .. kCatalogueShaderCount - 1.
std::shared_ptr<const THlslTranslation> builtinPixelShader(int index);

// ---- The generated table (plain constant data, so it costs nothing until an entry is read) ----

struct TBuiltinConstantBuffer {
    int reg;
    int vec4Count;
    const char* uniformName;
};

struct TBuiltinSampler {
    int textureRegister;
    const char* uniformName;
};

struct TBuiltinShader {
    const char* glsl;    // empty on failure
    const char* message; // empty on success
    const TBuiltinConstantBuffer* constantBuffers;
    int constantBufferCount;
    const TBuiltinSampler* samplers;
    int samplerCount;
};

// Entry 0 is the vertex shader, entry 1 + i catalogue shader i.
constexpr int kBuiltinShaderCount = 1 + kCatalogueShaderCount;
extern const TBuiltinShader kBuiltinShaders[kBuiltinShaderCount];

} // namespace quorvel
