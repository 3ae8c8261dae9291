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
    // The left button and the one-finger touch, which the input reports as the left button too.
    static constexpr int LEFT_BUTTON_KEY = 1;
    static constexpr int ONE_FINGER_KEY = 138;
    // The control-skip role, held rather than decided.
    static constexpr int CONTROL_SKIP_ROLE = 14;

    CKeyConfig();
    virtual ~CKeyConfig();

    // 136 and 137 set the role's wheel flags; any other number joins its key set.
    void addKey(int role, int key);
    void clearRole(int role);
    // The keys a click on a layer is made of.
    static bool isPointerKey(int key) { return key == LEFT_BUTTON_KEY || key == ONE_FINGER_KEY; }

    // True when a wheel notch of the role or any of its keys decided this frame on the input; with
    // pointerTaken, the pointer keys do not count (a layer's handler took the click).
    bool isRoleDecided(IEngineInput& input, int role, bool pointerTaken = false);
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
