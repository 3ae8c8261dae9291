// The engine's input: key by key overrides that hold for one frame (scripts answer queries
// themselves), a one-finger touch standing in for the left button, and a global capture that
// answers queries while the window is in the background.
#pragma once

#include "shell/input/Input.h"
#include "shell/input/KeyOverrides.h"

namespace quorvel {

class CQuorvelInput : public CInput {
public:
    explicit CQuorvelInput(HWND window);
    ~CQuorvelInput() override;

    // The window's update, then every override cleared: overrides written during a frame hold until
    // the next update.
    void update(unsigned now) override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isDecide(int key) override;
    bool isForeground() override;

    // A status of -1 clears the key's override; a key of -1 sets every key. True when the key is
    // neither -1 nor 0 to 319 (nothing is changed then).
    bool overrideKey(int key, int status) { return overrides.set(key, status); }
    void setUseGlobalCapture(bool value) { globalCapture = value; }
    bool isGlobalCapture() const { return globalCapture; }

private:
    using QUERY = CKeyOverrides::QUERY;
    bool answer(int key, QUERY which);
    bool baseAnswer(int key, QUERY which);

    CKeyOverrides overrides;
    int32_t queryDepth = 0;
    bool globalCapture = false;
};

} // namespace quorvel
