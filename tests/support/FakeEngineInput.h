// The engine's input seam for tests: keys are set by hand for the next frame.
#pragma once

#include "engine/IEngineInput.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace quorvel {

// Answers the engine's questions about keys, touches and the cursor from public fields that a test
// fills, and records what the engine sets in return. A key stays in its set from frame to frame,
// since update only counts the call and notes the time; the test or reset has to take it out.
class CFakeEngineInput final : public IEngineInput {
public:
    void update(uint32_t time) override
    {
        ++updates;
        lastUpdate = time;
    }
    bool isDecide(int key) override { return decided.count(key) != 0; }
    bool isPush(int key) override { return pushed.count(key) != 0; }
    bool isHeld(int key) override { return held.count(key) != 0; }
    void reset() override
    {
        // Only these three sets are emptied. The edge sets, touches, overrides and cursor keep
        // what the test put there.
        decided.clear();
        pushed.clear();
        held.clear();
        ++resets;
    }
    void setLongPressEnabled(bool enabled) override { longPressEnabled = enabled; }
    bool isTouchAvailable() override { return touchAvailable; }
    bool isDownEdge(int key) override { return downEdges.count(key) != 0; }
    bool isUpEdge(int key) override { return upEdges.count(key) != 0; }
    TPoint<float> getCursorPoint() override { return cursor; }
    int getTouchCount() override { return static_cast<int>(touches.size()); }
    std::map<int, TPoint<int>> getTouchPoints() override { return touches; }
    void setMaxTouchCount(int count) override { maxTouches = count; }
    void setFlickThreshold(int pixels) override { flickThreshold = pixels; }
    bool overrideKey(int key, int status) override
    {
        // Keys from -1 to 319 are accepted. Any other, such as 320, returns true and leaves no
        // entry in overrides.
        if (key < -1 || key >= 320)
            return true;
        overrides.emplace_back(key, status);
        return false;
    }
    void setUseGlobalCapture(bool enabled) override { globalCapture = enabled; }
    void setCursorPos(int x, int y) override { cursorMoves.push_back({ x, y }); }

    std::set<int> decided;
    std::set<int> pushed;
    std::set<int> held;
    int updates = 0;
    uint32_t lastUpdate = 0;
    int resets = 0;
    bool longPressEnabled = false;
    bool touchAvailable = false;
    std::set<int> downEdges;
    std::set<int> upEdges;
    TPoint<float> cursor;
    std::map<int, TPoint<int>> touches;
    int maxTouches = 0;
    int flickThreshold = 0;
    // Key and status of each accepted override, in call order; a repeated key is added again.
    std::vector<std::pair<int, int>> overrides;
    bool globalCapture = false;
    std::vector<std::pair<int, int>> cursorMoves;
};

} // namespace quorvel
