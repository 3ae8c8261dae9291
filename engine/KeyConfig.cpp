/*
 * Sorts keys into a set per role and two wheel flags, then tests a role against the input. addKey
 * files the data and clearRole empties it; isRoleDecided and isControlSkipHeld ask about the wheel
 * first, then walk the set and stop at the first match. The const wheel queries use find, so
 * asking adds no entry.
 */
#include "engine/KeyConfig.h"

#include "engine/IEngineInput.h"

namespace quorvel {

CKeyConfig::CKeyConfig() = default;
CKeyConfig::~CKeyConfig() = default;

void CKeyConfig::addKey(int role, int key)
{
    if (key == WHEEL_UP_KEY)
        roleWheelUp[role] = true;
    else if (key == WHEEL_DOWN_KEY)
        roleWheelDown[role] = true;
    else
        roleKeys[role].insert(key);
}

void CKeyConfig::clearRole(int role)
{
    roleKeys[role].clear();
    roleWheelUp[role] = false;
    roleWheelDown[role] = false;
}

bool CKeyConfig::hasWheelUp(int role) const
{
    auto found = roleWheelUp.find(role);
    return found != roleWheelUp.end() && found->second;
}

bool CKeyConfig::hasWheelDown(int role) const
{
    auto found = roleWheelDown.find(role);
    return found != roleWheelDown.end() && found->second;
}

bool CKeyConfig::isRoleDecided(IEngineInput& input, int role, bool pointerTaken)
{
    // Both wheel tests run before anything else, so a role with both flags uses up both notches.
    bool up = hasWheelUp(role) && input.isDecide(WHEEL_UP_KEY);
    bool down = hasWheelDown(role) && input.isDecide(WHEEL_DOWN_KEY);
    if (up || down)
        return true;
    // A role without an entry gains an empty set here, since operator[] inserts; the method
    // therefore cannot be const.
    for (int key : roleKeys[role])
        if (!(pointerTaken && isPointerKey(key)) && input.isDecide(key))
            return true;
    return false;
}

bool CKeyConfig::isControlSkipHeld(IEngineInput& input)
{
    bool up = hasWheelUp(CONTROL_SKIP_ROLE) && input.isHeld(WHEEL_UP_KEY);
    bool down = hasWheelDown(CONTROL_SKIP_ROLE) && input.isHeld(WHEEL_DOWN_KEY);
    if (up || down)
        return true;
    for (int key : roleKeys[CONTROL_SKIP_ROLE])
        if (input.isHeld(key))
            return true;
    return false;
}

} // namespace quorvel
