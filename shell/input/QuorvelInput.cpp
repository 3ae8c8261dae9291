/*
 * Puts script overrides and the one-finger touch in front of the ordinary key queries. Every
 * public query goes through answer, which takes an override if the key has one and otherwise the
 * inherited result. Overrides last until the next update, which clears them once the input has
 * been read.
 */
#include "shell/input/QuorvelInput.h"

#include "platform/VirtualKeys.h"

namespace quorvel {

CQuorvelInput::CQuorvelInput(HWND window)
    : CInput(window)
{
}

CQuorvelInput::~CQuorvelInput() = default;

void CQuorvelInput::update(unsigned now)
{
    CInput::update(now);
    overrides.clear();
}

bool CQuorvelInput::isForeground()
{
    return globalCapture || CInput::isForeground();
}

bool CQuorvelInput::baseAnswer(int key, QUERY which)
{
    // The calls name CInput explicitly; a virtual call would come back into answer and never end.
    switch (which) {
    case CKeyOverrides::QUERY_PUSH: return CInput::isPush(key);
    case CKeyOverrides::QUERY_DOWN: return CInput::isDown(key);
    case CKeyOverrides::QUERY_DOWN_EDGE: return CInput::isDownEdge(key);
    case CKeyOverrides::QUERY_UP_EDGE: return CInput::isUpEdge(key);
    case CKeyOverrides::QUERY_DECIDE: return CInput::isDecide(key); // chooses through this class's edge queries
    }
    return false;
}

bool CQuorvelInput::answer(int key, QUERY which)
{
    ++queryDepth;
    const std::optional<bool> overridden = overrides.answer(key, which);
    // A decide query on the left button asks an edge query inside, at depth 2, where the touch key
    // is left out. The outer call then asks touch key 138 for its own decision, so that key's
    // release or press rule applies and not the left button's.
    bool result = overridden ? *overridden : baseAnswer(key, which);
    // A one-finger touch is the left button, asked once at the outermost query only.
    if (!result && key == VK_LBUTTON && queryDepth < 2)
        result = answer(PSEUDO_KEY_TOUCH_1, which);
    --queryDepth;
    return result;
}

bool CQuorvelInput::isPush(int key)
{
    return answer(key, CKeyOverrides::QUERY_PUSH);
}

bool CQuorvelInput::isDown(int key)
{
    return answer(key, CKeyOverrides::QUERY_DOWN);
}

bool CQuorvelInput::isDownEdge(int key)
{
    return answer(key, CKeyOverrides::QUERY_DOWN_EDGE);
}

bool CQuorvelInput::isUpEdge(int key)
{
    return answer(key, CKeyOverrides::QUERY_UP_EDGE);
}

bool CQuorvelInput::isDecide(int key)
{
    return answer(key, CKeyOverrides::QUERY_DECIDE);
}

} // namespace quorvel
