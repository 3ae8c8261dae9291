// The fixed pixel shaders every picture layer is drawn with: one HLSL text for each combination of
// blend group, mask mode and colour effects, plus the vertex shader all layer drawing shares.
#pragma once

#include <string>

namespace quorvel {

constexpr int kCatalogueShaderCount = 168;

// group (0..6) x 24 + mask mode (0..2) x 8 + effect bits (0..7).
int catalogueShaderIndex(int blendGroup, int maskMode, int effects);

// The exact HLSL text of one catalogue shader; index must lie in 0 .. kCatalogueShaderCount - 1.
const std::string& catalogueShaderText(int index);

// The HLSL text of the vertex shader shared by all layer drawing (compiled under the name "vs").
const std::string& layerVertexShaderText();

} // namespace quorvel
