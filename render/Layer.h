// The picture layer: one surface with clip, mask, blend mode, effects, shader data and pointer
// events, on top of the display-object node.
#pragma once

#include "core/Point.h"
#include "render/DisplayObject.h"
#include "render/ILayer.h"
#include "render/RuleTiles.h"

#include <array>
#include <memory>

namespace quorvel {

class IGraphicsRenderer;

// Held by shared pointer; a layer keeps itself alive while its own event handlers run, since a
// handler may take it (or its parent) out of the tree.
class CLayer : public ILayer, public CDisplayObject, public std::enable_shared_from_this<CLayer> {
public:
    // A layer made without renderer (property holders, animation and text layers) never uses one.
    explicit CLayer(std::shared_ptr<IGraphicsRenderer> renderer = nullptr);
    CLayer(const CLayer&) = default;
    // Copies the whole layer state; surfaces are shared, handlers copied as function objects.
    CLayer& operator=(const CLayer&) = default;
    ~CLayer() override;

    IDisplayObject* clone(bool copyState) const override;

    // Without a surface a layer has no size; a clip of non-zero width (height) sets the width (height).
    float getRight() const override;
    float getBottom() const override;
    float getWidth() const override;
    float getHeight() const override;
    void setVisible(bool v) override;

    std::shared_ptr<ISurface> getSurface() const override { return surface; }
    std::shared_ptr<ISurface> getMaskSurface() const override { return maskSurface; }
    const TRect<float>& getClip() const override { return clip; }
    int getLayerMode() const override { return layerMode; }
    int getColorKey() const override { return colorKey; }
    bool getNegative() const override { return negative; }
    bool getGrayscale() const override { return grayscale; }
    int getColorMultiply() const override { return colorMultiply; }
    std::string getShader() const override { return shader; }
    std::vector<ShaderConstant> getShaderConstants() const override { return shaderConstants; }
    std::vector<ShaderTexture> getShaderTextures() const override { return shaderTextures; }
    void getMaskTransition(int& vague, int& step) const override;
    int getClickableThreshold() const override { return clickableThreshold; }
    bool isDraggable() const override { return draggable; }
    TRect<float> getDragArea() const override { return dragArea; }
    EventHandler getEventHandler(int type) const override;
    bool isEventEnabled(int type) const override;

    void setSurface(std::shared_ptr<ISurface> surface) override;
    // Accepted only as a grey mask of the picture's size on a 32-bit picture; null removes it.
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setClip(const TRect<float>& clip) override;
    void setLayerMode(int mode) override;
    void setColorKey(int key) override;
    void setNegative(bool v) override;
    void setGrayscale(bool v) override;
    void setColorMultiply(int color) override;
    void setShader(const std::string& name) override;
    void setShaderConstants(const std::vector<ShaderConstant>& constants) override;
    void setShaderTextures(const std::vector<ShaderTexture>& textures) override;
    void setMaskTransition(int vague, int step) override;
    // Moves a rule wipe on to step when nothing else changed since the layer was last drawn: the
    // picture's pixels, the rule's and the softness are as they were. Only the tiles whose alpha
    // changed are made again, and only they count as changed on the screen; a layer that cannot
    // tell (moved, turned, clipped, never drawn) makes all of it again.
    void stepMaskTransition(int step);
    void setClickableThreshold(int threshold) override { clickableThreshold = threshold; }
    void setDraggable(bool v) override { draggable = v; }
    void setDragArea(const TRect<float>& area) override { dragArea = area; }
    void setEventHandler(int type, EventHandler handler) override;
    void setEventEnabled(int type, bool enabled) override;

    void beginDrag() override;

    virtual std::shared_ptr<ISurface> getTransformedSurface() const { return transformedSurface; }
    virtual void setRolloutHandler(EventHandler handler);
    // Whether the pointer lies on the layer (and on a pixel opaque enough, with a threshold).
    virtual bool hitTest();
    // The software drawing's steps: the picture resampled into target pixels, and the alpha
    // mask of a rule transition.
    virtual void prepareTransformedSurface(const CMatrix2D& world, unsigned dirtyFlags, bool bilinear);
    virtual void prepareMaskAlpha();

    void updateMatrix() override;
    // Pointer events: click, rollover, rollout and dragging.
    void onUpdate(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;
    // Software compositing onto the renderer's current target.
    void draw(const CMatrix2D& world, float alpha, unsigned dirtyFlags) override;

protected:
    std::shared_ptr<IGraphicsRenderer> renderer;
    std::shared_ptr<ISurface> surface;
    std::shared_ptr<ISurface> maskSurface; // grey mask or rule image
    std::shared_ptr<ISurface> maskAlpha; // alpha computed from the rule image
    TRect<float> clip; // source rectangle inside the surface; empty = the whole surface
    int layerMode = LAYER_MODE_NORMAL;
    int colorKey = 0;
    bool negative = false;
    bool grayscale = false;
    int colorMultiply = 0xffffff;
    std::string shader;
    std::vector<ShaderConstant> shaderConstants;
    std::vector<ShaderTexture> shaderTextures;
    int maskVague = -1; // rule softness; below 0 the mask is a plain alpha mask
    int maskStep = 0; // rule progress
    int clickableThreshold = 0; // minimum pixel alpha that hits; 0 = the whole rectangle
    bool draggable = false;
    TRect<float> dragArea; // range of the dragged left/top; empty = unlimited
    std::array<EventHandler, EVENT_COUNT> eventHandlers;
    std::array<bool, EVENT_COUNT> eventEnabled { true, true, true, true, true, true };
    bool pointerOver = false; // hit-test result of the last update pass
    TPoint<float> dragStartPointer { -1, -1 }; // (-1, -1) = no drag running
    TPoint<float> dragStartPosition { 0, 0 };
    CMatrix2D inverseWorld;
    TRect<int> screenRect; // target pixels covered by the transformed copy
    std::shared_ptr<ISurface> transformedSurface; // the picture in target pixels
    std::shared_ptr<ISurface> effectSurface; // the transformed picture with its colour effects
    bool screenRectStale = false; // the matrix changed: screenRect must be recomputed
    bool transformedStale = false; // the copy was cut at a target edge: rebuild it next time
    // Where the copy's first pixel samples the picture, and the copy's size and format.
    struct SCopySamples {
        int64_t u = 0;
        int64_t v = 0;
        int width = 0;
        int height = 0;
        int format = 0;
        bool operator==(const SCopySamples&) const = default;
    };
    SCopySamples copySamples;
    bool copyResampled = false; // the copy's pixels were made again in this draw

private:
    // The part of stepMaskTransition done while drawing: the screen areas the step changed, for the
    // composer to compose again; false when all of the layer must be drawn again.
    bool stepComposedRule(unsigned dirty, std::vector<CScreenComposer::SArea>& changed);
    // A rule wipe of this layer can be left to the screen's composer, which masks as it composes.
    bool canComposeRule(const CMatrix2D& world) const;

    // The rule, softness and step the screen's composer was last handed.
    const ISurface* composedRule = nullptr;
    int composedVague = -1;
    int composedStep = 0;
    bool maskStepPending = false;
    bool ruleComposed = false; // the last draw handed the rule to the screen's composer
    CRuleTiles ruleTiles;
    bool ruleTilesStale = true;

    bool hasAnyHandler() const;
    // Runs a handler when it is set and enabled, on a copy (a handler may replace itself).
    void fire(int type);
};

} // namespace quorvel
