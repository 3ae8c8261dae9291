// The engine's key configuration: the default role table, Alt+Enter kept for full screen, and the
// role table saved with slot saves.
#pragma once

#include "core/Serializable.h"
#include "engine/KeyConfig.h"
#include "engine/KeyRoles.h"

#include <cstdint>

namespace quorvel {

class CQuorvelKeyConfig : public CKeyConfig, public ISerializable, public CKeyRoles {
public:
    // The default table.
    CQuorvelKeyConfig();

    // As isRoleDecided, except that Enter with Alt held belongs to full screen: a role holding
    // Enter is not triggered then, even when another of its keys decided.
    bool isRoleTriggered(IEngineInput& input, int role, bool pointerTaken = false);

    // Field 1: u32 role count, then per role in ascending order an i32 role, a u32 key count and the
    // i32 keys in ascending order. The wheel flags are not saved: reading keeps the ones each role
    // has. A record that is cut short or implausibly large leaves the table as it was, so a bad save
    // never takes the player's keys away.
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    // More keys than a role could ever use marks a forged record, which is refused like a cut one.
    static constexpr uint32_t MAX_KEYS_PER_ROLE = 1024;
};

} // namespace quorvel
