/*
 * Writes and reads back enabled and layer, whose numbers 1 and 2 must match in both methods.
 */
#include "engine/IconInfo.h"

#include "core/Serializer.h"

namespace quorvel {

void CIconInfo::serialize(CSerializer& serializer) const
{
    serializer.write(enabled, 1);
    serializer.write(layer, 2);
}

void CIconInfo::deserialize(CSerializer& serializer)
{
    serializer.read(enabled, 1);
    serializer.read(layer, 2);
}

} // namespace quorvel
