// The picture layer of the GPU renderer: the layer's state (picture, clip, mask or rule
// transition, mode, effects, custom shader with its constants and textures, opacity, world
// matrix) becomes one textured quad, drawn with a catalogue or custom shader and either a fixed
// blend or, on targets with alpha, a shader blend against a copy of the target.
#pragma once

#include "render/Layer.h"
#include "render/gl/GpuRenderer.h"

#include <memory>
#include <vector>

namespace quorvel {

class CGpuLayer : public CLayer {
public:
    // The 32 bytes of constant buffer b0 every layer shader reads.
    struct TLayerConstants {
        float alpha = 0;
        float colorMultiply[3] = { 0, 0, 0 };
        float maskTransitionVague = 0;
        float maskTransitionStep = 0;
        float padding[2] = { 0, 0 };
    };
    static_assert(sizeof(TLayerConstants) == 32);

    explicit CGpuLayer(std::shared_ptr<CGpuRenderer> renderer);
    CGpuLayer(const CGpuLayer&) = delete;
    // The whole layer state; the custom-constant store is shared with other, as a clone draws
    // through the same objects as its source.
    CGpuLayer& operator=(const CGpuLayer& other);
    ~CGpuLayer() override;

    IDisplayObject* clone(bool copyState) const override;
    // Also takes FORMAT_ARGB32 masks (the shaders read the mask's red channel); null removes it.
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    // A render-target picture lost its pixels with the device: the layer draws again.
    virtual void onDeviceReset(bool restored);

    // The catalogue index for a layer of this state drawn onto target (null = the screen).
    static int shaderIndex(const ISurface* target, int layerMode, bool masked, int vague, bool negative,
        bool grayscale, int colorMultiply);

    // What the last draw sent (for tests).
    const TGpuVertex (&getVertices() const)[4] { return vertices; }
    const TLayerConstants& getConstants() const { return constants; }

private:
    void applyColorKey();

    std::shared_ptr<CGpuRenderer> gpu;
    TGpuVertex vertices[4] {};
    TLayerConstants constants;
    // The floats handed to a custom shader's b1; grows, never shrinks, shared by clones.
    std::shared_ptr<std::vector<float>> customData = std::make_shared<std::vector<float>>();
    // Colour factors of the fixed blend, remade when the mode changes.
    bool blendValid = false;
    unsigned blendSource = 0;
    unsigned blendDestination = 0;
    int blendMode = -1;
};

} // namespace quorvel
