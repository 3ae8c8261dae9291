/*
 * Composes the HLSL text of each layer pixel shader from an index that packs blend group, mask
 * mode and effect bits. catalogueShaderIndex packs the three, buildText unpacks them and joins the
 * matching fragments, and catalogueShaderText hands out the result from a table filled once.
 * Fragment order is part of the picture: mask and opacity settle the alpha first, colour effects
 * follow, and the blend formula comes last because it reads the finished fore colour.
 */
#include "render/gl/ShaderCatalogue.h"

#include <array>

namespace quorvel {
namespace {

constexpr int kMaskNone = 0;
constexpr int kMaskAlpha = 1;
constexpr int kMaskRule = 2;
constexpr int kEffectColorMultiply = 1;
constexpr int kEffectGray = 2;
constexpr int kEffectNegative = 4;
// Groups from this one on blend in the shader against the back copy of the target.
constexpr int kFirstBackCopyGroup = 3;

// The result of each blend group: 0 straight, 1 screen and 2 multiply onto opaque targets (the fixed
// blend state finishes them), 3 normal, 4 add, 5 screen and 6 multiply over the back copy, in straight
// colour.
constexpr const char* kGroupResults[7] = {
    "result = fore;",
    "result.rgb = fore.rgb * fore.a; result.a = 0.0;",
    "result.rgb = fore.rgb + (1.0 - fore.rgb) * (1.0 - fore.a); result.a = 1.0;",
    "result.a = back.a * (1.0 - fore.a) + fore.a; result.rgb = (back.rgb * back.a * (1.0 - fore.a) + fore.rgb * "
    "fore.a) / result.a;",
    "result.a = back.a * (1.0 - fore.a) + fore.a; result.rgb = (saturate(back.rgb + fore.rgb) * back.a * fore.a + "
    "back.rgb * back.a * (1.0 - fore.a) + fore.rgb * fore.a * (1.0 - back.a)) / result.a;",
    "result.a = back.a * (1.0 - fore.a) + fore.a; result.rgb = ((1.0 - (1.0 - back.rgb) * (1.0 - fore.rgb)) * "
    "back.a * fore.a + back.rgb * back.a * (1.0 - fore.a) + fore.rgb * fore.a * (1.0 - back.a)) / result.a;",
    "result.a = back.a * (1.0 - fore.a) + fore.a; result.rgb = ((back.rgb * back.a) * (fore.rgb * fore.a) + "
    "back.rgb * back.a * (1.0 - fore.a) + fore.rgb * fore.a * (1.0 - back.a)) / result.a;",
};

// Undoes the packing of catalogueShaderIndex. Index 109 gives group 109 / 24 = 4 (add), mask 13 %
// 3 = 1 (alpha) and effects 109 % 8 = 5 (negative and colour multiply).
std::string buildText(int index)
{
    const int group = index / 24;
    const int mask = index / 8 % 3;
    const int effects = index % 8;
    // By HLSL packing alpha takes bytes 0 to 3, colorMultiply 4 to 15, maskTransitionVague 16 to
    // 19 and maskTransitionStep 20 to 23, so the buffer spans two vec4; reordering members changes
    // the bytes a caller must upload.
    std::string text =
        "struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 "
        "texCoord1 : TEXCOORD1; }; cbuffer ConstantBuffer { float alpha; float3 colorMultiply; float "
        "maskTransitionVague; float maskTransitionStep; }; SamplerState samplerState : register(s0); Texture2D "
        "textureBack : register(t0); Texture2D textureFore : register(t1);";
    // Fragments are joined by single blanks.
    auto add = [&text](const char* fragment) {
        text += ' ';
        text += fragment;
    };
    if (mask != kMaskNone)
        add("Texture2D textureMask : register(t2);");
    add("float4 main(SVertexShaderResult vertexShaderResult) : SV_TARGET { float4 result;");
    if (group >= kFirstBackCopyGroup)
        add("float4 back = textureBack.Sample(samplerState,vertexShaderResult.texCoord0);");
    add("float4 fore = textureFore.Sample(samplerState,vertexShaderResult.texCoord1);");
    if (mask != kMaskNone)
        add("float4 mask = textureMask.Sample(samplerState,vertexShaderResult.texCoord1);");
    if (mask == kMaskAlpha)
        add("fore.a *= mask.r;");
    // Turns the mask's red into a soft threshold. With step 0.5 and vague 0.1 the factor is (0.6 -
    // mask.r) / 0.2: full at 0.4, half at 0.5, none at 0.6.
    if (mask == kMaskRule)
        add("fore.a *= saturate((1.0 / (maskTransitionVague * 2.0)) * ((maskTransitionStep + maskTransitionVague) "
            "- mask.r));");
    add("fore.a *= alpha;");
    // The effects do not commute: the colour multiply comes last so that its tint is neither
    // inverted nor turned gray.
    if (effects & kEffectNegative)
        add("fore.rgb = 1.0 - fore.rgb;");
    if (effects & kEffectGray)
        add("float gray = fore.r * 0.298912 + fore.g * 0.586611 + fore.b * 0.114478; fore.rgb = "
            "float3(gray,gray,gray);");
    if (effects & kEffectColorMultiply)
        add("fore.rgb *= colorMultiply.rgb;");
    // Groups 3 to 6 divide by result.a, which is 0 where both fore and back are fully transparent;
    // the translated shader writes the resulting NaN as 0.
    add(kGroupResults[group]);
    add("return result; }");
    return text;
}

} // namespace

// Arguments must keep to their ranges, since an overflow lands on another valid shader: effects 8
// with mask 0 equals effects 0 with mask 1.
int catalogueShaderIndex(int blendGroup, int maskMode, int effects)
{
    return blendGroup * 24 + maskMode * 8 + effects;
}

const std::string& catalogueShaderText(int index)
{
    // The first call builds all the texts; C++ runs this initialiser once even when threads race,
    // and the returned references stay valid until static destruction.
    static const std::array<std::string, kCatalogueShaderCount> texts = [] {
        std::array<std::string, kCatalogueShaderCount> all;
        for (int i = 0; i < kCatalogueShaderCount; ++i)
            all[i] = buildText(i);
        return all;
    }();
    return texts[index];
}

const std::string& layerVertexShaderText()
{
    static const std::string text =
        "struct SVertex { float2 position : POSITION; float2 texCoord0 : TEXCOORD0; float2 texCoord1 : TEXCOORD1; "
        "}; struct SVertexShaderResult { float4 position : SV_POSITION; float2 texCoord0 : TEXCOORD0; float2 "
        "texCoord1 : TEXCOORD1; }; SVertexShaderResult main(SVertex vertex) { SVertexShaderResult result; "
        "result.position = float4(vertex.position.x,vertex.position.y,0.0f,1.0f); result.texCoord0 = "
        "vertex.texCoord0; result.texCoord1 = vertex.texCoord1; return result; }";
    return text;
}

} // namespace quorvel
