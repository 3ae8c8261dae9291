// Which keys play each role (advance, menu, hide, backlog, ...), and whether a role was triggered
// this frame. The wheel is kept apart as a flag per direction, because a notch is used up by the
// first query that sees it.
#pragma once

#include <map>
#include <set>

namespace quorvel {

class CInputBase;

class CKeyConfig {
public:
    // Queries go to the given input object, the process's input by default (not owned).
    explicit CKeyConfig(CInputBase* input);
    CKeyConfig();
    virtual ~CKeyConfig();

    // 136 and 137 set the role's wheel flags; any other number joins its key set.
    void addKey(int role, int key);
    void clearRole(int role);
    // True when a wheel notch of the role or any of its keys decided this frame.
    bool isRoleDecided(int role);
    // True while any key of the control-skip role is down.
    bool isControlSkipHeld();

    const std::map<int, std::set<int>>& getRoleKeys() const { return roleKeys; }
    bool hasWheelUp(int role) const;
    bool hasWheelDown(int role) const;

    // The control-skip role, held rather than decided.
    static constexpr int controlSkipRole = 14;

protected:
    CInputBase* input;
    std::map<int, std::set<int>> roleKeys;
    std::map<int, bool> roleWheelUp;
    std::map<int, bool> roleWheelDown;
};

} // namespace quorvel
