// Decode any bytes as a PSD file: the merged picture, then every layer.
#include "render/IGraphicsRenderer.h"
#include "render/Layer.h"
#include "render/PsdLoader.h"
#include "render/Surface.h"
#include "tests/support/MemoryFile.h"

#include <cstddef>
#include <cstdint>

namespace {

// Plain layers and memory surfaces; nothing is drawn.
class LayerMaker : public quorvel::IGraphicsRenderer {
public:
    // Apart from the two create methods, everything answers with a fixed false, zero, null or
    // empty value, so a caller can get nothing but layers and surfaces from this renderer.
    bool initialize(void*) override { return false; }
    bool beginFrame() override { return false; }
    void present() override { }
    void clear() override { }
    int getWidth() override { return 0; }
    int getHeight() override { return 0; }
    quorvel::ISurface* getRenderTarget() override { return nullptr; }
    void setRenderTarget(quorvel::ISurface*) override { }
    void captureScreen(std::shared_ptr<quorvel::ISurface>) override { }
    int getClearPending() override { return 0; }
    void setClearPending(int) override { }
    std::shared_ptr<quorvel::ILayer> createLayer() override { return std::make_shared<quorvel::CLayer>(); }
    // A plain CSurface lacks the 64 MB bound of CSmallSurface, so a memory limit for this target
    // has to allow for larger pictures.
    std::shared_ptr<quorvel::ISurface> createSurface() override { return std::make_shared<quorvel::CSurface>(); }
    std::string compileShader(const std::string&, const std::string&) override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The explicit length keeps zero bytes inside the input.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    quorvel::CPsdLoader loader(true);
    // The result is ignored, so the layers are tried even on input whose merged picture fails.
    loader.load(std::make_shared<quorvel::CSurface>(), quorvel::memoryFile(bytes));
    std::vector<std::pair<std::string, std::shared_ptr<quorvel::ILayer>>> layers;
    int width = 0;
    int height = 0;
    // A second memory file gives this pass its own read position, wherever the first one stopped.
    loader.loadLayers(layers, width, height, quorvel::memoryFile(bytes), std::make_shared<LayerMaker>());
    return 0;
}
