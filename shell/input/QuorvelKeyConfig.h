// The engine's key configuration: the default role table, Alt+Enter kept for full screen, and the
// role table saved with slot saves.
#pragma once

#include "core/Serializable.h"
#include "shell/input/KeyConfig.h"

namespace quorvel {

class CQuorvelKeyConfig : public CKeyConfig, public ISerializable {
public:
    // The roles the engine tests each frame.
    enum KEY_ROLE : int {
        KEY_ROLE_ADVANCE = 0,
        KEY_ROLE_MENU = 1,
        KEY_ROLE_MENU_LEAVE = 2,
        KEY_ROLE_HIDE = 3,
        KEY_ROLE_SHOW = 4,
        KEY_ROLE_BACKLOG = 5,
        KEY_ROLE_BACKLOG_LEAVE = 6,
        KEY_ROLE_BACKLOG_SCROLL_1 = 7,
        KEY_ROLE_BACKLOG_SCROLL_2 = 8,
        KEY_ROLE_AUTOMODE_ON = 9,
        KEY_ROLE_AUTOMODE_OFF_BY_CLICK = 10,
        KEY_ROLE_AUTOMODE_OFF = 11,
        KEY_ROLE_COMMANDSKIP_ON = 12,
        KEY_ROLE_COMMANDSKIP_OFF = 13,
        KEY_ROLE_CONTROLSKIP = 14,
        KEY_ROLE_AVOID_ON = 15,
        KEY_ROLE_AVOID_OFF = 16,
    };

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
