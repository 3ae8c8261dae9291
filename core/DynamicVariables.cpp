#include "core/DynamicVariables.h"

#include <memory>

namespace quorvel {
namespace {

std::unique_ptr<CDynamicVariables>& instanceSlot()
{
    static std::unique_ptr<CDynamicVariables> instance;
    return instance;
}

} // namespace

CDynamicVariables* CDynamicVariables::getInstance()
{
    auto& slot = instanceSlot();
    if (!slot) {
        // The constructor is protected; a local subclass gives make_unique access to it.
        struct Instance : CDynamicVariables { };
        slot = std::make_unique<Instance>();
    }
    return slot.get();
}

void CDynamicVariables::releaseInstance()
{
    instanceSlot().reset();
}

} // namespace quorvel
