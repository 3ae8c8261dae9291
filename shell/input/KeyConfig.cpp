/*
 * Maps each role to a set of keys and two wheel flags, and answers for a role by asking the input
 * object about each of them in turn. It holds no key states of its own, so an answer is only as
 * fresh as the input's last update. Without an input object, both role queries answer false.
 */
#include "shell/input/KeyConfig.h"

#include "shell/input/Input.h"

namespace quorvel {

CKeyConfig::CKeyConfig(CInputBase* input_)
    : input(input_)
{
}

// Reads the instance pointer once, here: if no input object exists yet, this configuration stays
// without one.
CKeyConfig::CKeyConfig()
    : CKeyConfig(CInputBase::instance)
{
}

CKeyConfig::~CKeyConfig() = default;

void CKeyConfig::addKey(int role, int key)
{
    if (key == CInput::PSEUDO_KEY_WHEEL_UP)
        roleWheelUp[role] = true;
    else if (key == CInput::PSEUDO_KEY_WHEEL_DOWN)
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

bool CKeyConfig::isRoleDecided(int role)
{
    if (!input)
        return false;
    // Both wheel tests run before anything else, so a role with both flags uses up both notches.
    bool up = hasWheelUp(role) && input->isDecide(CInput::PSEUDO_KEY_WHEEL_UP);
    bool down = hasWheelDown(role) && input->isDecide(CInput::PSEUDO_KEY_WHEEL_DOWN);
    if (up || down)
        return true;
    // Indexing adds an empty set for a role not seen before, which is why this query cannot be
    // const.
    for (int key : roleKeys[role])
        if (input->isDecide(key))
            return true;
    return false;
}

bool CKeyConfig::isControlSkipHeld()
{
    if (!input)
        return false;
    // As in isRoleDecided, both directions are asked before either result is looked at.
    bool up = hasWheelUp(controlSkipRole) && input->isDown(CInput::PSEUDO_KEY_WHEEL_UP);
    bool down = hasWheelDown(controlSkipRole) && input->isDown(CInput::PSEUDO_KEY_WHEEL_DOWN);
    if (up || down)
        return true;
    for (int key : roleKeys[controlSkipRole])
        if (input->isDown(key))
            return true;
    return false;
}

} // namespace quorvel
