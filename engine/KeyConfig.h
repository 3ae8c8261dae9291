// Which keys play each role (advance, menu, hide, backlog, ...), and whether a role was triggered
// this frame. The wheel is kept apart as a flag per direction, because a notch is used up by the
// first query that sees it.
#pragma once

#include <map>
#include <set>

namespace quorvel {

class IEngineInput;

class CKeyConfig {
public:
    // The input's pseudo-keys for one wheel notch up and down.
    static constexpr int WHEEL_UP_KEY = 136;
    static constexpr int WHEEL_DOWN_KEY = 137;
    // The control-skip role, held rather than decided.
    static constexpr int CONTROL_SKIP_ROLE = 14;

    CKeyConfig();
    virtual ~CKeyConfig();

    // 136 and 137 set the role's wheel flags; any other number joins its key set.
    void addKey(int role, int key);
    void clearRole(int role);
    // True when a wheel notch of the role or any of its keys decided this frame on the input.
    bool isRoleDecided(IEngineInput& input, int role);
    // True while any key of the control-skip role is down.
    bool isControlSkipHeld(IEngineInput& input);

    const std::map<int, std::set<int>>& getRoleKeys() const { return roleKeys; }
    bool hasWheelUp(int role) const;
    bool hasWheelDown(int role) const;

protected:
    std::map<int, std::set<int>> roleKeys;
    std::map<int, bool> roleWheelUp;
    std::map<int, bool> roleWheelDown;
};

} // namespace quorvel
