/*
 * Loops until WM_QUIT, each pass either handling one message or running one frame; the try block
 * sits inside the loop so that std::bad_alloc ends only the pass it struck.
 */
#include "shell/GameApplication.h"

#include "platform/WindowSystem.h"

#include <new>

namespace quorvel {

CGameApplication::CGameApplication()
    : fps(std::make_shared<CFps>())
{
    fps->targetFps = 60;
    fps->frameTime = 16.666666f;
}

CGameApplication::~CGameApplication() = default;

int CGameApplication::run()
{
    IWindowSystem& system = currentWindowSystem();
    for (;;) {
        try {
            MSG message {};
            if (system.peekMessage(message)) {
                if (message.message == WM_QUIT)
                    return 0;
                system.dispatchMessage(message);
                continue;
            }
            fps->wait();
            update();
            // mustDraw is asked only for a late frame, and after update, so it can answer for what
            // update just changed.
            if (!fps->late || mustDraw())
                render();
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }
}

} // namespace quorvel
