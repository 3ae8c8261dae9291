#include "display/Layer.h"

namespace quorvel {

// The software drawing of a layer is added here.
void CLayer::draw(const CMatrix2D&, float, unsigned) {}

void CLayer::prepareTransformedSurface(const CMatrix2D&, unsigned, bool) {}

void CLayer::prepareMaskAlpha() {}

} // namespace quorvel
