/*
 * Checks the generated shader sources by plain string comparison, so the tests need no graphics
 * device. Three numbers (group, mask, effects) go through catalogueShaderIndex to one index, and
 * catalogueShaderText turns an index into a pixel shader's source. The first test compares six
 * hand-written sources with the catalogue, the second walks the whole index range looking for
 * stray blanks, line breaks and repeats, and the third pins the vertex shader. The tests share
 * nothing but the constant table and can run in any order.
 */
#include "render/gl/ShaderCatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvel {
namespace {

// One row of the table: three inputs, the index they must give and the source found at that index.
// A row is a plain aggregate filled by position, so the order of the fields must match the order
// of the values in the table.
struct TCatalogueCase {
    // The rows agree with index = group * 24 + mask * 8 + effects: {1, 2, 1} gives 24 + 16 + 1 =
    // 41 and {6, 2, 7} gives 144 + 16 + 7 = 167. Effects therefore takes three bits, 0 to 7, and a
    // group has room for three mask values. In the rows here bit 0 is the colour multiply, and 7
    // adds negative and grey.
    int group, mask, effects, index;
    // Printed through SCOPED_TRACE when a check in the row fails, which names the row without
    // counting through the table.
    const char* why;
    // The whole expected source. The compiler joins the adjacent literals, so the places where the
    // table breaks its lines mean nothing, while each blank inside the quotes counts. In the rows
    // with mask 2 the source holds a ramp: with vague 0.25 and step 0.5, a mask value of 0.25
    // gives saturate(2 * 0.5) = 1, 0.5 gives 0.5 and 0.75 gives 0.
    const char* text;
};

// Written out whole, so that a missing blank or a fragment out of order shows.
const TCatalogueCase kCatalogueCases[] = {
    {0, 0, 0, 0, "the plainest: picture times opacity",
     "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 tex"
     "Coord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransit"
     "ionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D textureBa"
     "ck : register(t0); Texture2D textureFore : register(t1); float4 main(SVertexShaderResult vertexShade"
     "rResult) : SV_TARGET { float4 result; float4 fore = textureFore.Sample(samplerState,vertexShaderResu"
     "lt.texCoord1); fore.a *= alpha; result = fore; return result; }"
    },
    {0, 2, 0, 16, "rule ramp, then opacity, straight result",
     "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 tex"
     "Coord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransit"
     "ionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D textureBa"
     "ck : register(t0); Texture2D textureFore : register(t1); Texture2D textureMask : register(t2); float"
     "4 main(SVertexShaderResult vertexShaderResult) : SV_TARGET { float4 result; float4 fore = textureFor"
     "e.Sample(samplerState,vertexShaderResult.texCoord1); float4 mask = textureMask.Sample(samplerState,v"
     "ertexShaderResult.texCoord1); fore.a *= saturate((1.0 / (maskTransitionVague * 2.0)) * ((maskTransit"
     "ionStep + maskTransitionVague) - mask.r)); fore.a *= alpha; result = fore; return result; }"
    },
    {1, 0, 0, 24, "premultiplied colour with alpha 0 for the screen blend",
     "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 tex"
     "Coord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransit"
     "ionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D textureBa"
     "ck : register(t0); Texture2D textureFore : register(t1); float4 main(SVertexShaderResult vertexShade"
     "rResult) : SV_TARGET { float4 result; float4 fore = textureFore.Sample(samplerState,vertexShaderResu"
     "lt.texCoord1); fore.a *= alpha; result.rgb = fore.rgb * fore.a; result.a = 0.0; return result; }"
    },
    {1, 2, 1, 41, "rule ramp, opacity, colour multiply, premultiplied with alpha 0",
     "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 tex"
     "Coord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransit"
     "ionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D textureBa"
     "ck : register(t0); Texture2D textureFore : register(t1); Texture2D textureMask : register(t2); float"
     "4 main(SVertexShaderResult vertexShaderResult) : SV_TARGET { float4 result; float4 fore = textureFor"
     "e.Sample(samplerState,vertexShaderResult.texCoord1); float4 mask = textureMask.Sample(samplerState,v"
     "ertexShaderResult.texCoord1); fore.a *= saturate((1.0 / (maskTransitionVague * 2.0)) * ((maskTransit"
     "ionStep + maskTransitionVague) - mask.r)); fore.a *= alpha; fore.rgb *= colorMultiply.rgb; result.rg"
     "b = fore.rgb * fore.a; result.a = 0.0; return result; }"
    },
    {3, 0, 0, 72, "source-over against the back copy, divided by the result alpha",
     "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 tex"
     "Coord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransit"
     "ionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D textureBa"
     "ck : register(t0); Texture2D textureFore : register(t1); float4 main(SVertexShaderResult vertexShade"
     "rResult) : SV_TARGET { float4 result; float4 back = textureBack.Sample(samplerState,vertexShaderResu"
     "lt.texCoord0); float4 fore = textureFore.Sample(samplerState,vertexShaderResult.texCoord1); fore.a *"
     "= alpha; result.a = back.a * (1.0 - fore.a) + fore.a; result.rgb = (back.rgb * back.a * (1.0 - fore."
     "a) + fore.rgb * fore.a) / result.a; return result; }"
    },
    {6, 2, 7, 167, "the fullest: multiply over the back copy with rule, negative, grey and colour multiply",
     "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 tex"
     "Coord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float maskTransit"
     "ionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D textureBa"
     "ck : register(t0); Texture2D textureFore : register(t1); Texture2D textureMask : register(t2); float"
     "4 main(SVertexShaderResult vertexShaderResult) : SV_TARGET { float4 result; float4 back = textureBac"
     "k.Sample(samplerState,vertexShaderResult.texCoord0); float4 fore = textureFore.Sample(samplerState,v"
     "ertexShaderResult.texCoord1); float4 mask = textureMask.Sample(samplerState,vertexShaderResult.texCo"
     "ord1); fore.a *= saturate((1.0 / (maskTransitionVague * 2.0)) * ((maskTransitionStep + maskTransitio"
     "nVague) - mask.r)); fore.a *= alpha; fore.rgb = 1.0 - fore.rgb; float gray = fore.r * 0.298912 + for"
     "e.g * 0.586611 + fore.b * 0.114478; fore.rgb = float3(gray,gray,gray); fore.rgb *= colorMultiply.rgb"
     "; result.a = back.a * (1.0 - fore.a) + fore.a; result.rgb = ((back.rgb * back.a) * (fore.rgb * fore."
     "a) + back.rgb * back.a * (1.0 - fore.a) + fore.rgb * fore.a * (1.0 - back.a)) / result.a; return res"
     "ult; }"
    },
};

// Compares six chosen combinations with text written by hand rather than assembled from the same
// pieces, so a changed, lost or swapped fragment cannot alter both sides at once. A deliberate
// change to a fragment has to be copied into each row that uses it.
TEST(ShaderCatalogueTest, TextsAreTheFragmentsInOrder)
{
    for (const TCatalogueCase& c : kCatalogueCases) {
        SCOPED_TRACE(c.why);
        // The numbering is a contract of its own: renumbering fails here even if the sources
        // themselves are unchanged.
        EXPECT_EQ(catalogueShaderIndex(c.group, c.mask, c.effects), c.index);
        // Looks the text up by the index written in the row, not by the one just computed, so a
        // mistake in the numbering and a mistake in the text show up as separate failures.
        EXPECT_EQ(catalogueShaderText(c.index), c.text);
    }
}

// Covers the combinations that have no row in the table, by checking properties that hold for any
// correct source instead of its exact words.
TEST(ShaderCatalogueTest, EveryTextIsOneDistinctLine)
{
    // Holds the sources met so far. It stores copies, so the comparison does not depend on how
    // long the catalogue keeps its strings.
    std::set<std::string> seen;
    for (int i = 0; i < kCatalogueShaderCount; ++i) {
        const std::string& text = catalogueShaderText(i);
        // The index is streamed into the message because this loop sets no trace, and a bare
        // failure would not tell which source is meant.
        EXPECT_EQ(text.find('\n'), std::string::npos) << i;
        // Two blanks in a row would mean that one fragment ends with a blank and the next begins
        // with one, or that an empty fragment left its separator behind.
        EXPECT_EQ(text.find("  "), std::string::npos) << i;
        // insert reports false in second when the text is already in the set. Two indices with the
        // same source would mean that a group, mask or effect made no difference to the shader.
        EXPECT_TRUE(seen.insert(text).second) << "index " << i << " repeats an earlier text";
    }
}

// The vertex shader has a single form and so needs no index. Its SVertexShaderResult is declared
// word for word as in the pixel shaders of the table, and the two must change together, because
// the semantics link the output of one stage to the input of the next.
TEST(ShaderCatalogueTest, VertexShaderText)
{
    // The position passes through with z 0 and w 1, so vertices have to arrive in clip space
    // already, and both texture coordinates are handed on untouched.
    EXPECT_EQ(layerVertexShaderText(),
              "struct SVertex { float2 position : POSITION; float2 texCoord0 : TEXCOORD0; float2 texCoord1 : "
              "TEXCOORD1; }; struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : "
              "TEXCOORD0; float2 texCoord1 : TEXCOORD1; }; SVertexShaderResult main(SVertex vertex) { "
              "SVertexShaderResult result; result.position = float4(vertex.position.x,vertex.position.y,0.0f,1.0f); "
              "result.texCoord0 = vertex.texCoord0; result.texCoord1 = vertex.texCoord1; return result; }");
}

} // namespace
} // namespace quorvel
