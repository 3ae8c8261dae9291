// Model settings and motion files come from game folders: read any bytes as either, and play a
// motion that reads on a model at a few times.
#include "live2d/JsonLive2dRuntime.h"
#include "live2d/Live2dMotionJson.h"
#include "live2d/Live2dSettingsJson.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the reader.
    const quorvel::ILive2dRuntime::Bytes bytes(data + 1, data + size);
    std::string error;
    if (data[0] % 2 == 0) {
        auto settings = quorvel::CLive2dSettingsJson::parse(bytes, error);
        if (!settings && error.empty())
            __builtin_trap();
        return 0;
    }
    auto motion = quorvel::CLive2dMotionJson::parse(bytes, error);
    if (!motion) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    quorvel::CJsonLive2dRuntime runtime;
    runtime.startUp(nullptr, nullptr);
    auto model = runtime.loadModel({ 1 });
    motion->setEffectIds({ "EyeL" }, { "Mouth" });
    for (float seconds : { -1.0f, 0.0f, 0.5f, motion->getDuration(), motion->getDuration() + 1 })
        motion->apply(*model, seconds, 0.5f);
    motion->setLoop(true);
    motion->apply(*model, 12.5f, 1);
    runtime.dispose();
    return 0;
}
