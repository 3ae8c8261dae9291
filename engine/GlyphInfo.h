// The click-wait glyph of one message layer.
#pragma once

#include "core/Point.h"
#include "core/Serializable.h"

#include <string>

namespace quorvel {

class CGlyphInfo : public ISerializable {
public:
    CGlyphInfo() = default;
    CGlyphInfo(const CGlyphInfo&) = default;
    CGlyphInfo& operator=(const CGlyphInfo&) = default;
    ~CGlyphInfo() override = default;

    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    // The glyph follows the end of the text.
    bool homing = false;
    bool hasLayer = false;
    bool hasRpLayer = false;
    std::string layer;
    // Shown at the page-break wait.
    std::string rpLayer;
    // Relative to the text end when homing.
    TPoint<int> offset;
    TPoint<int> rpOffset;
};

} // namespace quorvel
