#include "engine/QuorvelKeyConfig.h"

#include "core/Serializer.h"
#include "engine/IEngineInput.h"
#include "platform/VirtualKeys.h"

#include <utility>
#include <vector>

namespace quorvel {

CQuorvelKeyConfig::CQuorvelKeyConfig()
{
    // Key numbers: 1 left and 2 right button, 13 Enter, 16 Shift, 17 Ctrl, 27 Escape, 32 Space,
    // 38 Up, 40 Down, 65 A, 136/137 wheel up/down, 138-140 one to three fingers, 143 long press,
    // 151-154 flick up, right, down, left.
    const std::vector<int> show = { 1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 136, 137, 138, 139, 140, 143,
                                    151, 152, 153, 154 };
    const std::vector<int> leave = { 2, 27, 139 };
    const std::vector<int> olderPage = { 38, 136, 151 };
    const std::pair<int, std::vector<int>> table[] = {
        { KEY_ROLE_ADVANCE, { 1, 13, 137, 138 } },
        { KEY_ROLE_MENU, leave },
        { KEY_ROLE_MENU_LEAVE, leave },
        { KEY_ROLE_HIDE, { 32, 154 } },
        { KEY_ROLE_SHOW, show },
        { KEY_ROLE_BACKLOG, olderPage },
        { KEY_ROLE_BACKLOG_LEAVE, leave },
        { KEY_ROLE_BACKLOG_SCROLL_1, olderPage },
        { KEY_ROLE_BACKLOG_SCROLL_2, { 40, 137, 153 } },
        { KEY_ROLE_AUTOMODE_ON, { 65, 143 } },
        { KEY_ROLE_AUTOMODE_OFF_BY_CLICK, show },
        { KEY_ROLE_AUTOMODE_OFF, { 2, 16, 17, 27, 32, 38, 40, 65, 136, 139, 140, 143, 151, 152, 153, 154 } },
        { KEY_ROLE_COMMANDSKIP_ON, { 16, 152 } },
        { KEY_ROLE_COMMANDSKIP_OFF, show },
        { KEY_ROLE_CONTROLSKIP, { 17, 140 } },
        { KEY_ROLE_AVOID_ON, {} },
        { KEY_ROLE_AVOID_OFF, {} },
    };
    for (const auto& [role, keys] : table) {
        clearRole(role);
        for (int key : keys)
            addKey(role, key);
    }
}

bool CQuorvelKeyConfig::isRoleTriggered(IEngineInput& input, int role, bool pointerTaken)
{
    if (!isRoleDecided(input, role, pointerTaken))
        return false;
    // Alt+Enter switches full screen in the main window; the whole role stands aside for it.
    if (roleKeys[role].count(VK_RETURN) && input.isHeld(VK_MENU) && input.isDecide(VK_RETURN))
        return false;
    return true;
}

void CQuorvelKeyConfig::serialize(CSerializer& serializer) const
{
    serializer.write(roleKeys, 1);
}

void CQuorvelKeyConfig::deserialize(CSerializer& serializer)
{
    if (!serializer.isRaw() && serializer.beginReadField(1, false))
        return;
    // Read into a copy: a save cut short must not leave the player without keys to advance with.
    std::map<int, std::set<int>> read;
    if (!serializer.readIntSetMap(read, MAX_KEYS_PER_ROLE))
        return;
    // The wheel lives in the flags only, so that it is always tested first; a forged record that
    // lists it as a key cannot change that.
    for (auto& [role, keys] : read)
        std::erase_if(keys, [](int key) { return key == WHEEL_UP_KEY || key == WHEEL_DOWN_KEY; });
    roleKeys = std::move(read);
}

} // namespace quorvel
