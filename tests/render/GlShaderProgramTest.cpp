#include "render/gl/GlShaderProgram.h"
#include "render/gl/HlslTranslator.h"
#include "render/gl/ShaderCatalogue.h"
#include "tests/support/GlTestContext.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

class GlShaderProgramTest : public CGlTest {};

TEST_F(GlShaderProgramTest, EveryCatalogueShaderLinksWithTheVertexShader)
{
    const auto vertex = translateHlsl(layerVertexShaderText(), "vs", EShaderStage::Vertex);
    ASSERT_TRUE(vertex->ok()) << vertex->message;
    for (int i = 0; i < kCatalogueShaderCount; ++i) {
        const std::string name = "ps[" + std::to_string(i) + "]";
        const auto pixel = translateHlsl(catalogueShaderText(i), name, EShaderStage::Pixel);
        ASSERT_TRUE(pixel->ok()) << name << ": " << pixel->message;
        std::string message;
        const auto program = CGlShaderProgram::link(*vertex, *pixel, message);
        ASSERT_NE(program, nullptr) << name << ": " << message << "\n" << pixel->glsl;
    }
}

} // namespace
} // namespace quorvel
