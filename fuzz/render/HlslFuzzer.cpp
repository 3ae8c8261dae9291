// Translate any text as a script's pixel shader, as the lyshader tag hands a file's text over; a first
// byte 'v' makes it a vertex shader, any other first byte is skipped.
#include "render/gl/HlslTranslator.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quorvel::EShaderStage stage = data[0] == 'v' ? quorvel::EShaderStage::Vertex : quorvel::EShaderStage::Pixel;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto translation = quorvel::translateHlsl(source, "fuzz", stage);
    // Either a translation or a message, never both nor neither: a text that crashes or wedges the compiler
    // (the seeds lone_in and lone_out) comes back as a message too.
    if (translation->ok() == !translation->message.empty())
        __builtin_trap();
    return 0;
}
