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

    // Returns 0 when WM_QUIT arrives. Memory that runs out in a frame or a message's handler goes to
    // outOfMemory, and the loop goes on.
    virtual int run();
    virtual void update() = 0;
    virtual void render() = 0;
    // A frame drawn even when it runs late: what it shows must be seen before the next update, which
    // may hold the thread for long.
    virtual bool mustDraw() { return false; }
    // Called with std::bad_alloc caught: the frame or handler it cut short left its work half done.
    virtual void outOfMemory() = 0;

    std::shared_ptr<CFps> fps;
};

} // namespace quorvel
