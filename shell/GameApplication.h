// The message loop of the program: system messages first, and a paced frame (update, then drawing
// unless the frame ran late) whenever none waits.
#pragma once

#include "core/Fps.h"

#include <memory>

namespace quorvel {

class CGameApplication {
public:
    CGameApplication();
    virtual ~CGameApplication();
    CGameApplication(const CGameApplication&) = delete;
    CGameApplication& operator=(const CGameApplication&) = delete;

    // Returns 0 when WM_QUIT arrives.
    virtual int run();
    virtual void update() = 0;
    virtual void render() = 0;
    // A frame drawn even when it runs late: what it shows must be seen before the next update, which
    // may hold the thread for long.
    virtual bool mustDraw() { return false; }

    std::shared_ptr<CFps> fps;
};

} // namespace quorvel
