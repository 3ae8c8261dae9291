// The other JSON files of a model folder: read any bytes as an expression, pose, physics or user-data
// file (the first byte picks which), through the runtime's loaders, and use what reads on a model at
// a few times: an expression applied at several weights, a pose updated as frames pass, physics
// evaluated. A refusal must come with a log line.
#include "live2d/JsonLive2dRuntime.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const quorvel::ILive2dRuntime::Bytes bytes(data + 1, data + size);
    static std::string logged;
    logged.clear();
    quorvel::CJsonLive2dRuntime runtime;
    runtime.startUp(nullptr, [](const char* message) { logged += message; });
    auto model = runtime.loadModel({ 1 });
    model->setParameter("ArmB", 1, 1);
    bool refused = false;
    switch (data[0] % 4) {
    case 0:
        if (auto expression = runtime.loadExpression(bytes, "fuzz")) {
            for (float weight : { 0.0f, 0.5f, 1.0f })
                expression->apply(*model, 0.25f, weight);
        } else {
            refused = true;
        }
        break;
    case 1:
        if (auto pose = runtime.loadPose(bytes)) {
            for (float seconds : { 0.0f, 0.016f, 0.25f, 0.0f, 10.0f })
                pose->update(*model, seconds);
        } else {
            refused = true;
        }
        break;
    case 2:
        if (auto physics = runtime.loadPhysics(bytes))
            physics->evaluate(*model, 0.016f);
        else
            refused = true;
        break;
    default:
        refused = !runtime.loadUserData(bytes);
        break;
    }
    if (refused && logged.empty())
        __builtin_trap();
    runtime.dispose();
    return 0;
}
