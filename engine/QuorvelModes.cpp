// The reading modes (automatic mode, command and control skip, avoid mode).
#include "engine/Quorvel.h"

#include "core/QuorvelVariables.h"
#include "engine/IEngineInput.h"
#include "engine/ISoundManager.h"
#include "stage/IEngineStage.h"

namespace quorvel {

void CQuorvel::setAutoMode(bool on, bool force)
{
    // Permission matters only for switching on without force; switching off passes even while the
    // mode is forbidden. A call that changes nothing also ends here, so the handler runs once per
    // change.
    if ((on && !force && !autoModeAllowed) || on == autoMode)
        return;
    autoMode = on;
    const CIconInfo& icon = messageLayers.current().icon(CMessageLayerState::AUTO_MODE_ICON);
    // Hiding skips the enabled test, so an icon disabled while the mode was on still disappears.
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
    // Comes last, so the handler starts with the flag and the variable already at their new
    // values.
    runEventHandler(on ? commandSkipInHandler : commandSkipOutHandler);
}

void CQuorvel::setControlSkip(bool on)
{
    // Shares skipAllowed with command skip, but no force parameter can override it here.
    if ((on && !skipAllowed) || on == controlSkip)
        return;
    controlSkip = on;
    variables->setInt("s.status.controlskip", on ? 1 : 0);
    runEventHandler(on ? controlSkipInHandler : controlSkipOutHandler);
}

// Unlike the other modes, this one asks no permission and runs no event handler.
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
