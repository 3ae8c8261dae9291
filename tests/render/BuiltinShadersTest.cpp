#include "render/gl/BuiltinShaders.h"
#include "render/gl/HlslTranslator.h"
#include "render/gl/ShaderCatalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

void expectSameTranslation(const THlslTranslation& built, const THlslTranslation& now)
{
    EXPECT_EQ(built.glsl, now.glsl);
    EXPECT_EQ(built.message, now.message);
    ASSERT_EQ(built.constantBuffers.size(), now.constantBuffers.size());
    for (size_t i = 0; i < now.constantBuffers.size(); ++i) {
        EXPECT_EQ(built.constantBuffers[i].reg, now.constantBuffers[i].reg);
        EXPECT_EQ(built.constantBuffers[i].vec4Count, now.constantBuffers[i].vec4Count);
        EXPECT_EQ(built.constantBuffers[i].uniformName, now.constantBuffers[i].uniformName);
    }
    EXPECT_EQ(built.textureRegisters, now.textureRegisters);
    EXPECT_EQ(built.samplerUniforms, now.samplerUniforms);
}

// The renderer draws with the table written while building; it must say exactly what the translator
// says for the same texts, so a change to the translator or the catalogue can never leave it stale.
// The engine's own texts are translated in this process, as the table's writer does: a child per
// text is for script shaders.
TEST(BuiltinShadersTest, TableEqualsTheTranslatorForEveryShader)
{
    {
        SCOPED_TRACE("vs");
        const auto built = builtinVertexShader();
        ASSERT_NE(built, nullptr);
        EXPECT_TRUE(built->ok()) << built->message;
        expectSameTranslation(*built, *translateFixedHlsl(layerVertexShaderText(), "vs", EShaderStage::Vertex));
    }
    for (int index = 0; index < kCatalogueShaderCount; ++index) {
        const std::string name = "ps[" + std::to_string(index) + "]";
        SCOPED_TRACE(name);
        const auto built = builtinPixelShader(index);
        ASSERT_NE(built, nullptr);
        EXPECT_TRUE(built->ok()) << built->message;
        expectSameTranslation(*built, *translateFixedHlsl(catalogueShaderText(index), name, EShaderStage::Pixel));
    }
    EXPECT_EQ(builtinPixelShader(-1), nullptr);
    EXPECT_EQ(builtinPixelShader(kCatalogueShaderCount), nullptr);
}

} // namespace
} // namespace quorvel
