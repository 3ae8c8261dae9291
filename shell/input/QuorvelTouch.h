// The engine's touch tracker: gestures become the pseudo-keys 138 to 154 of the input object, and
// a one-finger gesture moves its cursor, so scripts, key roles and layer clicks see touches as keys.
#pragma once

#include "shell/input/MultiTouch.h"

namespace quorvel {

class CInputBase;

class CQuorvelTouch : public CMultiTouch {
public:
    // Takes the process's input object and makes the gesture keys release-triggered on it.
    explicit CQuorvelTouch(CWindow& window);
    ~CQuorvelTouch() override;

    // While set (a dialog is open), gestures produce no keys and move no cursor.
    void setSuspended(bool value) { suspended = value; }
    bool isSuspended() const { return suspended; }

protected:
    void onTouchBegin() override;
    void onTouchCount(int fingers) override;
    void onLongPress() override;
    void onTouchMove() override;
    void onTouchEnd(int fingers) override;
    void onFlick(int direction) override;
    void onTouchRelease() override;

private:
    CInputBase* input;
    bool suspended = false;
};

} // namespace quorvel
