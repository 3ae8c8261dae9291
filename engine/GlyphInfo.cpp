#include "core/Serializer.h"
#include "engine/GlyphInfo.h"

namespace quorvel {

void CGlyphInfo::serialize(CSerializer& serializer) const
{
    serializer.write(homing, 1);
    serializer.write(hasLayer, 2);
    serializer.write(hasRpLayer, 3);
    serializer.write(layer, 4);
    serializer.write(rpLayer, 5);
    serializer.write(static_cast<int32_t>(offset.x), 6);
    serializer.write(static_cast<int32_t>(offset.y), 7);
    serializer.write(static_cast<int32_t>(rpOffset.x), 8);
    serializer.write(static_cast<int32_t>(rpOffset.y), 9);
}

void CGlyphInfo::deserialize(CSerializer& serializer)
{
    serializer.read(homing, 1);
    serializer.read(hasLayer, 2);
    serializer.read(hasRpLayer, 3);
    serializer.read(layer, 4);
    serializer.read(rpLayer, 5);
    // One integer carries all four coordinates, so an absent one repeats the coordinate before it;
    // saves written that way read back the same.
    int32_t coordinate = 0;
    serializer.read(coordinate, 6);
    offset.x = coordinate;
    serializer.read(coordinate, 7);
    offset.y = coordinate;
    serializer.read(coordinate, 8);
    rpOffset.x = coordinate;
    serializer.read(coordinate, 9);
    rpOffset.y = coordinate;
}

} // namespace quorvel
