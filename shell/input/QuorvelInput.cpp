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
    overrides.fill(0);
}

bool CQuorvelInput::overrideKey(int key, int status)
{
    int32_t entry = status == -1 ? 0 : ((status & 0x3E) | OVERRIDE_SET);
    if (key == -1) {
        overrides.fill(entry);
        return false;
    }
    if (key < 0 || key >= static_cast<int>(overrides.size()))
        return true;
    overrides[static_cast<size_t>(key)] = entry;
    return false;
}

bool CQuorvelInput::isForeground()
{
    return globalCapture || CInput::isForeground();
}

bool CQuorvelInput::baseAnswer(int key, QUERY which)
{
    switch (which) {
    case QUERY_PUSH: return CInput::isPush(key);
    case QUERY_DOWN: return CInput::isDown(key);
    case QUERY_DOWN_EDGE: return CInput::isDownEdge(key);
    case QUERY_UP_EDGE: return CInput::isUpEdge(key);
    case QUERY_DECIDE: return CInput::isDecide(key); // chooses through this class's edge queries
    }
    return false;
}

bool CQuorvelInput::answer(int key, QUERY which)
{
    static const int32_t bits[] = { OVERRIDE_PUSH, OVERRIDE_DOWN, OVERRIDE_DOWN_EDGE, OVERRIDE_UP_EDGE, OVERRIDE_DECIDE };
    ++queryDepth;
    bool result;
    if (key >= 0 && key < 320 && overrides[static_cast<size_t>(key)] != 0)
        result = (overrides[static_cast<size_t>(key)] & bits[which]) != 0;
    else
        result = baseAnswer(key, which);
    // A one-finger touch is the left button, asked once at the outermost query only.
    if (!result && key == VK_LBUTTON && queryDepth < 2)
        result = answer(PSEUDO_KEY_TOUCH_1, which);
    --queryDepth;
    return result;
}

bool CQuorvelInput::isPush(int key)
{
    return answer(key, QUERY_PUSH);
}

bool CQuorvelInput::isDown(int key)
{
    return answer(key, QUERY_DOWN);
}

bool CQuorvelInput::isDownEdge(int key)
{
    return answer(key, QUERY_DOWN_EDGE);
}

bool CQuorvelInput::isUpEdge(int key)
{
    return answer(key, QUERY_UP_EDGE);
}

bool CQuorvelInput::isDecide(int key)
{
    return answer(key, QUERY_DECIDE);
}

} // namespace quorvel
