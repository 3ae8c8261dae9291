#include "render/gl/BuiltinShaders.h"

namespace quorvel {
namespace {

// Made afresh on each call: the renderer keeps the linked program, not the text, so the strings live
// only while a program is being linked.
std::shared_ptr<const THlslTranslation> makeTranslation(const TBuiltinShader& entry)
{
    auto translation = std::make_shared<THlslTranslation>();
    translation->glsl = entry.glsl;
    translation->message = entry.message;
    for (int i = 0; i < entry.constantBufferCount; ++i) {
        const TBuiltinConstantBuffer& buffer = entry.constantBuffers[i];
        translation->constantBuffers.push_back({buffer.reg, buffer.vec4Count, buffer.uniformName});
    }
    for (int i = 0; i < entry.samplerCount; ++i) {
        translation->textureRegisters.push_back(entry.samplers[i].textureRegister);
        translation->samplerUniforms.emplace_back(entry.samplers[i].uniformName);
    }
    return translation;
}

} // namespace

std::shared_ptr<const THlslTranslation> builtinVertexShader()
{
    return makeTranslation(kBuiltinShaders[0]);
}

std::shared_ptr<const THlslTranslation> builtinPixelShader(int index)
{
    if (index < 0 || index >= kCatalogueShaderCount)
        return nullptr;
    return makeTranslation(kBuiltinShaders[1 + index]);
}

} // namespace quorvel
