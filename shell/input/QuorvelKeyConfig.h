// The engine's key configuration: the default role table, Alt+Enter kept for full screen, and the
// role table saved with slot saves.
#pragma once

#include "core/Serializable.h"
#include "engine/KeyRoles.h"
#include "shell/input/KeyConfig.h"

namespace quorvel {

class CQuorvelKeyConfig : public CKeyConfig, public ISerializable, public CKeyRoles {
public:
    // Builds the default table, querying the given input (the process's input by default).
    explicit CQuorvelKeyConfig(CInputBase* input);
    CQuorvelKeyConfig();

    // As isRoleDecided, except that Enter with Alt held belongs to full screen: a role holding
    // Enter is not triggered then, even when another of its keys decided.
    bool isRoleTriggered(int role);

    // Field 1: u32 role count, then per role an i32 role, a u32 key count and the i32 keys. The wheel
    // flags are not saved. A record that is cut short leaves the table as it was.
    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;

    // More keys than a role could ever use marks a forged record, which is refused like a cut one.
    static constexpr uint32_t MAX_KEYS_PER_ROLE = 1024;

private:
    void buildDefaults();
};

} // namespace quorvel
