// The interface of every layer: a display object that shows a picture, with its effects and
// pointer events.
#pragma once

#include "core/Rect.h"
#include "render/IDisplayObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class ISurface;

class ILayer : public virtual IDisplayObject {
public:
    // How the layer's pixels combine with what lies below.
    enum LAYER_MODE : int {
        LAYER_MODE_NORMAL = 0,
        LAYER_MODE_ADD = 1,
        LAYER_MODE_MULTIPLY = 2,
        LAYER_MODE_COLOR_KEY = 3, // source pixels whose RGB equals the colour key are skipped
        LAYER_MODE_SCREEN = 4,
    };

    // The index of a layer's pointer-event handlers.
    enum EVENT_TYPE : int {
        EVENT_CLICK = 0,
        EVENT_ROLLOVER = 1,
        EVENT_ROLLOUT = 2,
        EVENT_DRAGIN = 3,
        EVENT_DRAG = 4,
        EVENT_DRAGOUT = 5,
    };
    static constexpr int EVENT_COUNT = 6;

    // Data handed to a custom pixel shader.
    struct ShaderConstant {
        std::string name;
        std::vector<float> data;
    };
    struct ShaderTexture {
        std::string name;
        std::shared_ptr<ISurface> surface;
    };

    using EventHandler = std::function<void()>;

    virtual std::shared_ptr<ISurface> getSurface() const = 0;
    virtual std::shared_ptr<ISurface> getMaskSurface() const = 0;
    virtual const TRect<float>& getClip() const = 0;
    virtual int getLayerMode() const = 0;
    virtual int getColorKey() const = 0; // 0xRRGGBB
    virtual bool getNegative() const = 0;
    virtual bool getGrayscale() const = 0;
    virtual int getColorMultiply() const = 0; // 0xRRGGBB, 0xFFFFFF = none
    virtual std::string getShader() const = 0; // empty = the built-in shaders
    virtual std::vector<ShaderConstant> getShaderConstants() const = 0;
    virtual std::vector<ShaderTexture> getShaderTextures() const = 0;
    virtual void getMaskTransition(int& vague, int& step) const = 0;
    virtual int getClickableThreshold() const = 0;
    virtual bool isDraggable() const = 0;
    virtual TRect<float> getDragArea() const = 0;
    // An empty function, or false, for a type outside EVENT_TYPE.
    virtual EventHandler getEventHandler(int type) const = 0;
    virtual bool isEventEnabled(int type) const = 0;

    virtual void setSurface(std::shared_ptr<ISurface> surface) = 0;
    virtual void setMaskSurface(std::shared_ptr<ISurface> mask) = 0;
    virtual void setClip(const TRect<float>& clip) = 0;
    virtual void setLayerMode(int mode) = 0;
    virtual void setColorKey(int key) = 0;
    virtual void setNegative(bool v) = 0;
    virtual void setGrayscale(bool v) = 0;
    virtual void setColorMultiply(int color) = 0;
    virtual void setShader(const std::string& name) = 0;
    virtual void setShaderConstants(const std::vector<ShaderConstant>& constants) = 0;
    virtual void setShaderTextures(const std::vector<ShaderTexture>& textures) = 0;
    virtual void setMaskTransition(int vague, int step) = 0;
    virtual void setClickableThreshold(int threshold) = 0;
    virtual void setDraggable(bool v) = 0;
    virtual void setDragArea(const TRect<float>& area) = 0;
    // An empty handler clears the slot; a type outside EVENT_TYPE drops the handler.
    virtual void setEventHandler(int type, EventHandler handler) = 0;
    virtual void setEventEnabled(int type, bool enabled) = 0;

    virtual void beginDrag() = 0;
};

} // namespace quorvel
