// The engine's input seam for tests: keys are set by hand for the next frame.
#pragma once

#include "engine/EngineInput.h"

#include <set>
#include <utility>
#include <vector>

namespace quorvel {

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
        decided.clear();
        pushed.clear();
        held.clear();
        ++resets;
    }
    void setLongPressEnabled(bool enabled) override { longPressEnabled = enabled; }
    bool isTouchAvailable() override { return touchAvailable; }
    void setCursorPos(int x, int y) override { cursorMoves.push_back({ x, y }); }

    std::set<int> decided;
    std::set<int> pushed;
    std::set<int> held;
    int updates = 0;
    uint32_t lastUpdate = 0;
    int resets = 0;
    bool longPressEnabled = false;
    bool touchAvailable = false;
    std::vector<std::pair<int, int>> cursorMoves;
};

} // namespace quorvel
