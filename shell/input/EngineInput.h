// The engine's input on the window's input object and its touch tracker.
#pragma once

#include "engine/IEngineInput.h"

#include <memory>

namespace quorvel {

class CQuorvelInput;
class CQuorvelTouch;

class CEngineInput : public IEngineInput {
public:
    // touch may be null (no touch screen support in this window).
    CEngineInput(std::shared_ptr<CQuorvelInput> input, std::shared_ptr<CQuorvelTouch> touch);
    void update(uint32_t now) override;
    bool isDecide(int key) override;
    bool isPush(int key) override;
    bool isHeld(int key) override;
    void reset() override;
    void setLongPressEnabled(bool enabled) override;
    bool isTouchAvailable() override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    TPoint<float> getCursorPoint() override;
    int getTouchCount() override;
    std::map<int, TPoint<int>> getTouchPoints() override;
    void setMaxTouchCount(int count) override;
    void setFlickThreshold(int pixels) override;
    bool overrideKey(int key, int status) override;
    void setUseGlobalCapture(bool enabled) override;
    void setCursorPos(int x, int y) override;

    const std::shared_ptr<CQuorvelInput>& getInput() const { return input; }

private:
    std::shared_ptr<CQuorvelInput> input;
    std::shared_ptr<CQuorvelTouch> touch;
};

} // namespace quorvel
