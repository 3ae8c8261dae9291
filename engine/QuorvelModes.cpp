// The reading modes (automatic mode, command and control skip, avoid mode) and the key roles.
#include "engine/Quorvel.h"

#include "core/QuorvelVariables.h"
#include "core/Serializer.h"
#include "engine/EngineInput.h"
#include "engine/EngineStage.h"
#include "engine/SoundManager.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace quorvel {

namespace {

const int KEY_ENTER = 13;
const int KEY_ALT = 18;

// Every key that brings the message windows back; also what ends automatic mode and command skip.
const std::vector<int> ANY_INPUT = { 1, 137, 13, 2, 27, 32, 136, 38, 40, 65, 16, 17, 138, 139, 154, 151, 153, 143, 152, 140 };

} // namespace

CQuorvel::CQuorvelKeyConfig::CQuorvelKeyConfig()
{
    // Key numbers: 1 left and 2 right button, 13 Enter, 16 Shift, 17 Ctrl, 27 Escape, 32 Space,
    // 38 Up, 40 Down, 65 A, 136/137 wheel up/down, 138-140 touches of one to three fingers,
    // 143 long press, 151-154 flicks up, right, down, left.
    keys[KEY_ROLE_ADVANCE] = { 1, 13, 137, 138 };
    keys[KEY_ROLE_MENU] = { 2, 27, 139 };
    keys[KEY_ROLE_MENU_LEAVE] = { 2, 27, 139 };
    keys[KEY_ROLE_HIDE] = { 32, 154 };
    keys[KEY_ROLE_SHOW] = ANY_INPUT;
    keys[KEY_ROLE_BACKLOG] = { 136, 38, 151 };
    keys[KEY_ROLE_BACKLOG_LEAVE] = { 2, 27, 139 };
    keys[KEY_ROLE_BACKLOG_SCROLL_1] = { 136, 38, 151 };
    keys[KEY_ROLE_BACKLOG_SCROLL_2] = { 137, 40, 153 };
    keys[KEY_ROLE_AUTOMODE_ON] = { 65, 143 };
    keys[KEY_ROLE_AUTOMODE_OFF_BY_CLICK] = ANY_INPUT;
    keys[KEY_ROLE_AUTOMODE_OFF] = { 2, 27, 32, 136, 38, 40, 65, 16, 17, 139, 154, 151, 153, 143, 152, 140 };
    keys[KEY_ROLE_COMMANDSKIP_ON] = { 16, 152 };
    keys[KEY_ROLE_COMMANDSKIP_OFF] = ANY_INPUT;
    keys[KEY_ROLE_CONTROLSKIP] = { 17, 140 };
}

namespace {

bool isWheelKey(int key)
{
    return key == 136 || key == 137;
}

} // namespace

void CQuorvel::CQuorvelKeyConfig::serialize(CSerializer& serializer) const
{
    std::map<int, std::set<int>> table;
    for (int role = 0; role < KEY_ROLE_COUNT; ++role) {
        std::set<int>& saved = table[role];
        for (int key : keys[role])
            if (!isWheelKey(key))
                saved.insert(key);
    }
    serializer.write(table, 1);
}

void CQuorvel::CQuorvelKeyConfig::deserialize(CSerializer& serializer)
{
    if (!serializer.isRaw() && serializer.beginReadField(1, false))
        return;
    // Read whole before anything changes: a cut record keeps the player's keys.
    std::map<int, std::set<int>> read;
    if (!serializer.readIntSetMap(read, MAX_KEYS_PER_ROLE))
        return;
    for (auto& [role, roleKeys] : read)
        std::erase_if(roleKeys, isWheelKey);
    // Roles the engine never tests have no effect and are not kept. A role the record lacks has no
    // keys but keeps its wheel notches, which are tested first.
    for (int role = 0; role < KEY_ROLE_COUNT; ++role) {
        std::vector<int> merged;
        std::copy_if(keys[role].begin(), keys[role].end(), std::back_inserter(merged), isWheelKey);
        auto found = read.find(role);
        if (found != read.end())
            merged.insert(merged.end(), found->second.begin(), found->second.end());
        keys[role] = std::move(merged);
    }
}

bool CQuorvel::CQuorvelKeyConfig::isRoleTriggered(IEngineInput& in, int role) const
{
    if (role < 0 || role >= KEY_ROLE_COUNT)
        return false;
    return std::any_of(keys[role].begin(), keys[role].end(), [&](int key) {
        return in.isDecide(key) && !(key == KEY_ENTER && in.isHeld(KEY_ALT));
    });
}

bool CQuorvel::CQuorvelKeyConfig::isRoleHeld(IEngineInput& in, int role) const
{
    if (role < 0 || role >= KEY_ROLE_COUNT)
        return false;
    return std::any_of(keys[role].begin(), keys[role].end(), [&](int key) { return in.isHeld(key); });
}

void CQuorvel::setAutoMode(bool on, bool force)
{
    if ((on && !force && !autoModeAllowed) || on == autoMode)
        return;
    autoMode = on;
    const CIconInfo& icon = autoModeIcons[messageLayerName];
    if (!icon.layer.empty() && stage->hasLayer(icon.layer) && (!on || icon.enabled))
        stage->setLayerVisible(icon.layer, on);
    variables->setInt("s.status.automode", on ? 1 : 0);
    // The automatic-mode deadline goes; a timed wait keeps its own.
    if (!on && !caret.hasWaitCondition())
        caret.deadline = 0;
    runEventHandler(on ? autoModeInHandler : autoModeOutHandler);
}

void CQuorvel::setCommandSkip(bool on, bool force)
{
    if ((on && !force && !skipAllowed) || on == commandSkip)
        return;
    commandSkip = on;
    variables->setInt("s.status.commandskip", on ? 1 : 0);
    runEventHandler(on ? commandSkipInHandler : commandSkipOutHandler);
}

void CQuorvel::setControlSkip(bool on)
{
    if ((on && !skipAllowed) || on == controlSkip)
        return;
    controlSkip = on;
    variables->setInt("s.status.controlskip", on ? 1 : 0);
    runEventHandler(on ? controlSkipInHandler : controlSkipOutHandler);
}

void CQuorvel::setAvoid(bool on)
{
    if (on == avoid)
        return;
    avoid = on;
    stage->setAvoidScreen(on ? avoidFile : std::string());
    stage->setDragSuspended(on);
    bgm->setMute(on);
    se->setMute(on);
    variables->setInt("s.status.avoid", on ? 1 : 0);
}

} // namespace quorvel
