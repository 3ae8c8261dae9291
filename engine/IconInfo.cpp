#include "core/Serializer.h"
#include "engine/Quorvel.h"

namespace quorvel {

void CQuorvel::CIconInfo::serialize(CSerializer& serializer) const
{
    serializer.write(enabled, 1);
    serializer.write(layer, 2);
}

void CQuorvel::CIconInfo::deserialize(CSerializer& serializer)
{
    serializer.read(enabled, 1);
    serializer.read(layer, 2);
}

} // namespace quorvel
