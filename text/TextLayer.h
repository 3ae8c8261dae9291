// The message layer. Only its style record is here so far; the layer itself grows in this class.
#pragma once

#include "text/TextLayerProperty.h"

namespace quorvel {

class CTextLayer {
public:
    // The record is a class of its own file so that styles can be used (font stacks, saves, the
    // backlog) without pulling in the layer.
    using CProperty = CTextLayerProperty;
};

} // namespace quorvel
