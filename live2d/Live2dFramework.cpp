/*
 * Shares one runtime among its holders through a weak pointer, which lets acquire find it without
 * keeping it alive.
 */
#include "live2d/Live2dFramework.h"

#include "live2d/JsonLive2dRuntime.h"
#include "live2d/Live2dAllocator.h"
#include "live2d/Live2dLog.h"

namespace quorvel {
namespace {

std::weak_ptr<ILive2dRuntime>& running()
{
    static std::weak_ptr<ILive2dRuntime> runtime;
    return runtime;
}

CLive2dFramework::RuntimeFactory& factorySlot()
{
    static CLive2dFramework::RuntimeFactory factory;
    return factory;
}

} // namespace

std::shared_ptr<ILive2dRuntime> CLive2dFramework::acquire()
{
    if (auto runtime = running().lock())
        return runtime;
    std::unique_ptr<ILive2dRuntime> made = factorySlot() ? factorySlot()() : std::make_unique<CJsonLive2dRuntime>();
    // True from startUp means failure. A runtime that fails here is deleted without dispose, since
    // the disposing deleter is attached only afterwards.
    if (!made || made->startUp(&live2dAllocator(), forwardRuntimeLog)) {
        live2dLog("Live2D: the model runtime did not start");
        return nullptr;
    }
    // The last holder disposes the runtime before deleting it.
    std::shared_ptr<ILive2dRuntime> runtime(made.release(), [](ILive2dRuntime* r) {
        r->dispose();
        delete r;
    });
    running() = runtime;
    return runtime;
}

bool CLive2dFramework::isRunning()
{
    return !running().expired();
}

// A runtime that is already running stays in use; the factory is asked only when acquire finds
// none.
void CLive2dFramework::setRuntimeFactory(RuntimeFactory factory)
{
    factorySlot() = std::move(factory);
}

} // namespace quorvel
